function test_buildToolbox()
% The build script builds into a given folder, leaves nothing behind in the
% caller's folder, and what it builds loads and runs in this host.
toolboxDir = fileparts(fileparts(mfilename('fullpath')));
repoRoot = fileparts(toolboxDir);
if ~exist(fullfile(toolboxDir, 'buildToolbox.m'), 'file')
    vt_skip('a shipped folder holds no build script', 'buildToolbox');
    return;
end
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isOctave
    ext = 'mex';
else
    ext = mexext();
end

% Every plug-in of the table is built, and nothing else.
table = regexp(fileread(fullfile(repoRoot, 'plugins.txt')), '^[A-Za-z]\w*', 'match', 'lineanchors');
vt_check(~isempty(table) && numel(unique(table)) == numel(table), 'plugins.txt names each plug-in once');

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

for k = 1:numel(table)
    vt_check(exist(fullfile(outDir, [table{k} '.' ext]), 'file') > 0, ['buildToolbox builds ' table{k}]);
end
vt_equal(sort(reshape(built, 1, [])), sort(table), ...
    'buildToolbox reports exactly the plug-ins it built');

produced = dir(outDir);
produced = setdiff({produced.name}, {'.', '..'});
wanted = cellfun(@(n) [n '.' ext], table, 'UniformOutput', false);
vt_equal(sort(reshape(produced, 1, [])), sort(reshape(wanted, 1, [])), ...
    'the output folder holds the binaries and nothing else');

addpath(outDir);
clear('rangeBreach');
vt_equal(which('rangeBreach'), fullfile(outDir, ['rangeBreach.' ext]), ...
    'the plug-in built into outDir is the one found');
[found, index] = rangeBreach([1 2 3], 1, 2);
vt_equal(found, true, 'rangeBreach from outDir finds 3 outside [1, 2]');
vt_equal(index, 3, 'rangeBreach from outDir reports the index of 3');

% Only the plug-ins named; a name not in the table builds nothing.
subsetDir = fullfile(scratch, 'subset');
vt_equal(buildToolbox(subsetDir, 'PackRow'), {'PackRow'}, 'buildToolbox(outDir, name) builds that one');
produced = dir(subsetDir);
vt_equal(setdiff({produced.name}, {'.', '..'}), {['PackRow.' ext]}, ...
    'buildToolbox(outDir, name) builds nothing else');
raisesWith(@() buildToolbox(fullfile(scratch, 'none'), {'PackRow', 'packrow'}), ...
    'buildToolbox:BadNames', 'packrow', 'a name not in the table is refused');
vt_check(~exist(fullfile(scratch, 'none'), 'dir'), 'a refused name builds nothing');

% A copy of toolbox/ without the sources beside it, and a tree whose table
% names a source that is not there: an error that says where, nothing built.
copyDir = fullfile(scratch, 'copy');
mkdir(fullfile(copyDir, 'toolbox'));
copyfile(fullfile(toolboxDir, 'buildToolbox.m'), fullfile(copyDir, 'toolbox', 'buildToolbox.m'));
copyfile(fullfile(toolboxDir, 'PackRow.m'), fullfile(copyDir, 'toolbox', 'PackRow.m'));
raisesWith(@() callInCopy(copyDir, 'PackRow'), 'Vantrel:PackRow:NotCompiled', ...
    ['Run buildToolbox in the folder ' fullfile(copyDir, 'toolbox') ' to compile it; it needs the Vantrel sources'], ...
    'a help file without its plug-in says where to build it');
raisesWith(@() buildInCopy(copyDir), 'buildToolbox:NoSources', ...
    [copyDir ' must hold plugins.txt, gateway/'], 'a copy without the sources says where they must be');
vt_check(isempty(dir(fullfile(copyDir, 'toolbox', ['*.' ext]))), 'a copy without the sources builds nothing');
mkdir(fullfile(copyDir, 'gateway'));
copyfile(fullfile(repoRoot, 'gateway', 'gateway.cpp'), fullfile(copyDir, 'gateway', 'gateway.cpp'));
vt_writefile(fullfile(copyDir, 'plugins.txt'), sprintf('# a table\nrangeBreach array range/rangeBreach.cpp\n'));
raisesWith(@() buildInCopy(copyDir), 'buildToolbox:NoSources', ...
    [fullfile(copyDir, 'range', 'rangeBreach.cpp') ', a source of rangeBreach, is missing.'], ...
    'a missing source is an error that names it');
vt_check(isempty(dir(fullfile(copyDir, 'toolbox', ['*.' ext]))), 'a missing source builds nothing');
end

function buildInCopy(copyDir)
callInCopy(copyDir, 'buildToolbox');
end

function callInCopy(copyDir, name)
% The copy's own NAME.m, ahead of the toolbox's on the path.
folder = fullfile(copyDir, 'toolbox');
addpath(folder);
back = onCleanup(@() rmpath(folder)); %#ok<NASGU>
clear(name);
found = which(name);
if ~strcmp(found, fullfile(folder, [name '.m']))
    error('test_buildToolbox:Path', 'the copy''s %s is not the one found: %s', name, found);
end
feval(name);
end

function raisesWith(fn, id, part, label)
% Passes when fn() raises the error id with a message that contains part.
try
    fn();
    vt_check(false, [label ' (no error raised)']);
catch err
    ok = strcmp(err.identifier, id) && ~isempty(strfind(err.message, part));
    if ~ok
        fprintf('  raised %s: %s\n', err.identifier, err.message);
    end
    vt_check(ok, label);
end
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
