function [yes, target] = vt_islink(name)
%VT_ISLINK Whether name is a symbolic link, and what it points to (found with
%   Octave's lstat and readlink on POSIX systems; false and '' elsewhere,
%   where the tests make no links).
yes = false;
target = '';
if exist('OCTAVE_VERSION', 'builtin') && ~ispc()
    [info, err] = lstat(name);
    yes = err == 0 && S_ISLNK(info.mode);
    if yes
        target = readlink(name);
    end
end
end
