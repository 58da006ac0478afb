function vt_rmtree(folder)
%VT_RMTREE Remove a folder that a test made, with everything in it.
%   Does nothing when the folder is not there.
if ~ischar(folder) || isempty(folder) || ~exist(folder, 'dir')
    return;
end
% Octave asks before a recursive removal unless told not to.
if exist('confirm_recursive_rmdir', 'builtin') || exist('confirm_recursive_rmdir', 'file')
    old = confirm_recursive_rmdir(false);
    restore = onCleanup(@() confirm_recursive_rmdir(old)); %#ok<NASGU>
end
[~] = rmdir(folder, 's');
end
