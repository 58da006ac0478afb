function ok = runTests(subset)
%RUNTESTS Run the toolbox's tests in this host and report the counts.
%   ok = runTests() runs every test_*.m function in the folder of this file,
%   in alphabetical order, with the toolbox folder first on the path so that
%   the compiled plug-ins there are the ones called. It prints a line per
%   test file and ends with "octave: N passed, N failed, N skipped" in GNU
%   Octave, "matlab: ..." in MATLAB. ok is true when nothing failed.
%
%   It runs in MATLAB R2018b or newer and in Octave 7.1 or newer, in the
%   source tree (toolbox/tests) or in a shipped folder (vantrel/tests), where
%   it checks the installed binaries on this machine: cd to the tests folder
%   and call runTests. Checks that need the source tree are skipped there.
%
%   ok = runTests(subset) runs only the test files whose name after "test_"
%   begins with subset (a char array, or a cell array of them), e.g.
%   runTests('rangeBreach'). A subset that matches no file is a failure.
%
%   An error that escapes a test file counts as one failure, with its
%   message; the remaining files still run. A file that makes no check at
%   all counts as a failure as well.
%
%   See also VT_CHECK, VT_EQUAL, VT_ERROR, VT_SKIP.

testsDir = fileparts(mfilename('fullpath'));
toolboxDir = fileparts(testsDir);

vt_state('reset');

oldPath = path();
oldDir = pwd();
restore = onCleanup(@() restoreSession(oldPath, oldDir)); %#ok<NASGU>
addpath(testsDir);
addpath(toolboxDir);
% Plug-ins built another way (VT_PLUGINS, a folder; the portable tier's) go
% before the toolbox folder, so that they are the ones called.
if ~isempty(getenv('VT_PLUGINS'))
    addpath(getenv('VT_PLUGINS'));
end

found = dir(fullfile(testsDir, 'test_*.m'));
stems = cellfun(@(n) n(1:end - 2), {found.name}, 'UniformOutput', false);
[~, order] = sort(lower(stems));
stems = stems(order);

if nargin > 0
    if ischar(subset)
        subset = {subset};
    end
    keep = false(size(stems));
    for k = 1:numel(subset)
        hits = strncmp(stems, ['test_' subset{k}], numel(subset{k}) + 5);
        if ~any(hits)
            fprintf('FAIL: no test file matches ''%s''\n', subset{k});
            vt_state('fail', ['no test file matches ' subset{k}]);
        end
        keep = keep | hits;
    end
    stems = stems(keep);
end

for k = 1:numel(stems)
    before = vt_state('get');
    try
        feval(stems{k});
    catch err
        where = '';
        if ~isempty(err.stack)
            where = sprintf(' (%s, line %d)', err.stack(1).name, err.stack(1).line);
        end
        fprintf('FAIL: %s: unexpected error %s: %s%s\n', stems{k}, ...
            err.identifier, err.message, where);
        vt_state('fail', [stems{k} ': unexpected error']);
    end
    % A test file may change folder; the next one starts where all did.
    cd(oldDir);
    after = vt_state('get');
    if after.passed + after.failed + after.skipped == ...
            before.passed + before.failed + before.skipped
        fprintf('FAIL: %s made no check\n', stems{k});
        vt_state('fail', [stems{k} ': no check']);
        after = vt_state('get');
    end
    fprintf('%s: %d passed, %d failed, %d skipped\n', stems{k}, ...
        after.passed - before.passed, after.failed - before.failed, ...
        after.skipped - before.skipped);
end

totals = vt_state('get');
if totals.failed > 0
    fprintf('failed: %s\n', strjoin(totals.failures, '; '));
end
if exist('OCTAVE_VERSION', 'builtin')
    host = 'octave';
else
    host = 'matlab';
end
fprintf('%s: %d passed, %d failed, %d skipped\n', host, totals.passed, ...
    totals.failed, totals.skipped);
ok = totals.failed == 0;
end

function restoreSession(oldPath, oldDir)
cd(oldDir);
path(oldPath);
end
