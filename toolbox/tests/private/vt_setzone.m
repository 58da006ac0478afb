function vt_setzone(zone)
%VT_SETZONE Set TZ to zone, or back to the system's zone when zone is empty
%   (as getenv gives it when TZ was not set), so that a test can restore it.
%   Octave, and MATLAB from R2022b, remove TZ with unsetenv. Older MATLAB can
%   only set a value: an empty one on Windows (the plug-ins ask Windows for
%   the zone there, not TZ), and elsewhere ':/etc/localtime', the system's
%   zone for every POSIX C library; an empty TZ is the system's zone to
%   glibc 2.36 but UTC to the C libraries that follow tzcode (macOS's).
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
