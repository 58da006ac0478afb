function [folder, cleanup] = vt_tempdir()
%VT_TEMPDIR A new, empty folder of the test's own under the temporary folder.
%   [folder, cleanup] = vt_tempdir() makes the folder; it is removed with
%   everything in it when the caller lets go of cleanup (keep it in a
%   variable for as long as the folder is needed).
folder = tempname();
if ~mkdir(folder)
    error('vt_tempdir:mkdir', 'cannot make %s', folder);
end
cleanup = onCleanup(@() vt_rmtree(folder));
end
