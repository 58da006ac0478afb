function out = vt_state(action, detail)
%VT_STATE Counters of the test harness, shared by the vt_* functions.
%   vt_state('reset') zeroes the counters; vt_state('pass'), vt_state('fail')
%   and vt_state('skip') count one result; s = vt_state('get') returns them as
%   a struct with fields passed, failed and skipped. The detail argument of
%   'fail' is kept so that the runner can list the failures at the end.
persistent counts
if isempty(counts)
    counts = blankCounts();
end
switch action
    case 'reset'
        counts = blankCounts();
    case 'pass'
        counts.passed = counts.passed + 1;
    case 'fail'
        counts.failed = counts.failed + 1;
        if nargin > 1
            counts.failures{end + 1} = detail;
        end
    case 'skip'
        counts.skipped = counts.skipped + 1;
    case 'get'
    otherwise
        error('vt_state:BadAction', 'vt_state: unknown action %s', action);
end
out = counts;
end

function c = blankCounts()
c = struct('passed', 0, 'failed', 0, 'skipped', 0);
c.failures = {};
end
