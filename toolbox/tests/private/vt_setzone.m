function vt_setzone(zone)
%VT_SETZONE Set TZ to zone, or remove it when zone is empty (as getenv
%   gives it when TZ was not set), so that a test can restore the zone.
if isempty(zone)
    unsetenv('TZ');
else
    setenv('TZ', zone);
end
end
