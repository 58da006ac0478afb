function yes = vt_islink(name)
%VT_ISLINK Whether name is a symbolic link (found with Octave's lstat on
%   POSIX systems; false elsewhere, where the tests make no links).
yes = false;
if exist('OCTAVE_VERSION', 'builtin') && ~ispc()
    [info, err] = lstat(name);
    yes = err == 0 && S_ISLNK(info.mode);
end
end
