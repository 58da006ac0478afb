function perCall = vt_growth(fn, calls)
%VT_GROWTH Growth of the process's resident memory a call of fn, in bytes.
%   perCall = vt_growth(fn, calls) calls fn() a few thousand times to let the
%   host settle, then calls times more in three rounds, and returns the
%   least growth of the resident set in a round, divided by the calls of a
%   round. An error that fn() raises is caught: error paths are measured as
%   well. Returns NaN where the resident set cannot be read (no
%   /proc/self/statm).
%
%   The C library hands out no block below 32 bytes, so a leak of any size
%   grows every round by 32 bytes a call or more. The host's own caches grow
%   now and then and level off: the least round leaves them out.
perCall = NaN;
if isempty(dir('/proc/self/statm'))
    return;
end
rounds = 3;
each = ceil(calls / rounds);
callMany(fn, 5000);
for r = 1:rounds
    before = residentBytes();
    callMany(fn, each);
    perCall = min(perCall, (residentBytes() - before) / each);
end
end

function callMany(fn, count)
for k = 1:count
    try
        fn();
    catch
    end
end
end

function bytes = residentBytes()
% The second field of statm: resident pages.
fields = sscanf(fileread('/proc/self/statm'), '%d');
bytes = fields(2) * 4096;
end
