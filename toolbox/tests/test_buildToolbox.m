function test_buildToolbox()
% The build script builds into a given folder, leaves nothing behind in the
% caller's folder, and what it builds loads and runs in this host.
toolboxDir = fileparts(fileparts(mfilename('fullpath')));
repoRoot = fileparts(toolboxDir);
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isOctave
    ext = 'mex';
else
    ext = mexext();
end

% Each plug-in by the source that makes it buildable.
mainSources = {
    'rangeBreach',  'range/rangeBreach.cpp'
    'hasCommon',    'arrays/hasCommon.cpp'
    'PackRow',      'arrays/PackRow.cpp'
    'StampRead',    'filetime/StampRead.cpp'
    'StampWrite',   'filetime/StampWrite.cpp'
    'Absolutize',   'files/Absolutize.cpp'
    'ChangeLength', 'files/ChangeLength.cpp'
    'MoveEntry',    'files/MoveEntry.cpp'
    };

% The build runs from a folder of its own so that any object file it left
% in the current folder would show.
scratch = tempname();
mkdir(scratch);
outDir = fullfile(scratch, 'out');
callerDir = fullfile(scratch, 'caller');
mkdir(callerDir);
oldDir = pwd();
cleanup = onCleanup(@() tidy(oldDir, outDir, scratch)); %#ok<NASGU>
cd(callerDir);

tmpBefore = getenv('TMPDIR');
built = buildToolbox(outDir);

vt_equal(pwd(), callerDir, 'buildToolbox returns to the caller''s folder');
vt_equal(getenv('TMPDIR'), tmpBefore, 'buildToolbox restores TMPDIR');
left = dir(callerDir);
left = setdiff({left.name}, {'.', '..'});
vt_check(isempty(left), 'buildToolbox leaves no file in the caller''s folder');
vt_check(iscell(built) && all(cellfun(@ischar, built)), ...
    'buildToolbox returns the names built as a cell of char arrays');

expected = cell(1, 0);
for k = 1:size(mainSources, 1)
    name = mainSources{k, 1};
    binary = fullfile(outDir, [name '.' ext]);
    if exist(fullfile(repoRoot, mainSources{k, 2}), 'file')
        expected{end + 1} = name; %#ok<AGROW>
        vt_check(exist(binary, 'file') > 0, ['buildToolbox builds ' name]);
    else
        vt_check(~exist(binary, 'file'), ['buildToolbox skips ' name ', whose source is missing']);
    end
end
vt_equal(sort(reshape(built, 1, [])), sort(expected), ...
    'buildToolbox reports exactly the plug-ins it built');

produced = dir(outDir);
produced = setdiff({produced.name}, {'.', '..'});
wanted = cellfun(@(n) [n '.' ext], expected, 'UniformOutput', false);
vt_equal(sort(reshape(produced, 1, [])), sort(reshape(wanted, 1, [])), ...
    'the output folder holds the binaries and nothing else');

if ~exist(fullfile(repoRoot, 'range', 'rangeBreach.cpp'), 'file')
    vt_skip('range/rangeBreach.cpp does not exist yet', 'a plug-in built into outDir runs');
    return;
end
addpath(outDir);
clear('rangeBreach');
vt_equal(which('rangeBreach'), fullfile(outDir, ['rangeBreach.' ext]), ...
    'the plug-in built into outDir is the one found');
[found, index] = rangeBreach([1 2 3], 1, 2);
vt_equal(found, true, 'rangeBreach from outDir finds 3 outside [1, 2]');
vt_equal(index, 3, 'rangeBreach from outDir reports the index of 3');
end

function tidy(oldDir, outDir, scratch)
cd(oldDir);
if any(strcmp(strsplit(path(), pathsep()), outDir))
    rmpath(outDir);
end
% Unload what came from outDir before deleting it (Windows locks loaded
% modules), so that later tests load the toolbox's own binaries.
clear('rangeBreach');
vt_rmtree(scratch);
end
