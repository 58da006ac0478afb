function vt_setzone(zone)
%VT_SETZONE Set TZ to zone, or back to the system's zone when zone is empty
%   (as getenv gives it when TZ was not set), so that a test can restore it.
%   Octave, and MATLAB from R2022b, remove TZ with unsetenv. Older MATLAB can
%   only set a value: an empty one (which Windows' run-time and glibc read as
%   the system's zone, but other C libraries, macOS's among them, as UTC) on
%   Windows, and elsewhere ':/etc/localtime', the system's zone for every
%   POSIX C library.
if ~isempty(zone)
    setenv('TZ', zone);
elseif exist('unsetenv') ~= 0 %#ok<EXIST>
    unsetenv('TZ');
elseif ispc()
    setenv('TZ', '');
else
    setenv('TZ', ':/etc/localtime');
end
end
