function built = buildToolbox(outDir, names)
%BUILDTOOLBOX Compile the toolbox's plug-ins with this host's mex command.
%   buildToolbox() compiles every plug-in into the folder that holds this
%   file, so that each binary lies beside its help file.
%
%   buildToolbox(outDir) compiles into the folder outDir instead; it is
%   created when it does not exist. An empty outDir is this file's folder.
%
%   buildToolbox(outDir, names) compiles only the plug-ins named, a char
%   array or a cell array of them.
%
%   built = buildToolbox(...) returns the names of the plug-ins built, as a
%   cell row of char arrays.
%
%   It runs in MATLAB R2018b or newer (Windows or Linux, with a C++
%   compiler set up for mex, e.g. MinGW-w64 on Windows) and in GNU Octave
%   7.1 or newer (mkoctfile). It needs the toolbox's sources, as the
%   Vantrel source tree holds them: this file's folder toolbox/ lies in a
%   folder that also holds plugins.txt (which plug-in is made of which
%   sources), gateway/ and the plug-ins' folders range/, arrays/,
%   filetime/ and files/. Without them, or with a source missing, it
%   raises buildToolbox:NoSources and builds nothing. A failing
%   compilation stops the build with an error that names the plug-in.
%
%   Example:
%     buildToolbox();                  % binaries beside the help files
%     buildToolbox(fullfile(tempdir, 'vantrel'));
%     buildToolbox('', {'StampRead', 'StampWrite'});
%
%   See also MEX, MEXEXT.

toolboxDir = fileparts(mfilename('fullpath'));
repoRoot = fileparts(toolboxDir);
gatewayDir = fullfile(repoRoot, 'gateway');

if nargin < 1 || isempty(outDir)
    outDir = toolboxDir;
end
if ~ischar(outDir)
    error('buildToolbox:BadOutDir', 'buildToolbox: outDir must be a folder name (char).');
end

plugins = readPlugins(repoRoot);
if nargin >= 2
    if ischar(names)
        names = {names};
    end
    if ~iscellstr(names)
        error('buildToolbox:BadNames', ...
            'buildToolbox: names must be a char array or a cell array of them.');
    end
    unknown = setdiff(names, plugins(:, 1));
    if ~isempty(unknown)
        error('buildToolbox:BadNames', 'buildToolbox: no plug-in is named %s.', ...
            strjoin(unknown, ', '));
    end
    plugins = plugins(ismember(plugins(:, 1), names), :);
end

outDir = absoluteFolder(outDir);
if ~exist(outDir, 'dir')
    [ok, msg] = mkdir(outDir);
    if ~ok
        error('buildToolbox:BadOutDir', 'buildToolbox: cannot create %s: %s', outDir, msg);
    end
end

isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if isOctave
    ext = 'mex';
else
    ext = mexext();
end

% The five file functions reach the Windows services; elsewhere those come
% from the POSIX implementation in gateway/posix/.
posixSources = {};
if ~ispc()
    found = dir(fullfile(gatewayDir, 'posix', '*.cpp'));
    posixSources = cellfun(@(n) fullfile(gatewayDir, 'posix', n), sort({found.name}), ...
        'UniformOutput', false);
end

% Object files land in the current folder or in the temporary folder,
% depending on the host and its version, and Octave 7 leaves them there
% when a compilation fails: point both at a folder of our own.
workDir = tempname();
mkdir(workDir);
saved.dir = pwd();
saved.tmpdir = getenv('TMPDIR');
saved.octave = isOctave;
leave = onCleanup(@() leaveWorkDir(saved, workDir)); %#ok<NASGU>
cd(workDir);
if isOctave
    setenv('TMPDIR', workDir);
end

built = cell(1, 0);
for k = 1:size(plugins, 1)
    name = plugins{k, 1};
    sources = [{fullfile(gatewayDir, 'gateway.cpp')}, plugins{k, 3}];
    if strcmp(plugins{k, 2}, 'file')
        sources = [sources, posixSources];
    end

    % A loaded plug-in keeps its file locked on Windows and stale elsewhere.
    clear(name);
    if isOctave
        args = [{'-o', fullfile(outDir, [name '.' ext]), ['-I' gatewayDir]}, sources];
    else
        % MATLAB's mex adds its own version report for the 64-bit-index
        % interface that -R2017b selects; the frame then leaves out its own.
        args = [{'-R2017b', '-DVANTREL_HOST_API_VERSION', '-outdir', outDir, ...
                 '-output', name, ['-I' gatewayDir]}, sources];
    end
    try
        mex(args{:});
    catch err
        error('buildToolbox:BuildFailed', 'buildToolbox: building %s failed: %s', ...
            name, err.message);
    end
    target = fullfile(outDir, [name '.' ext]);
    if ~exist(target, 'file')
        error('buildToolbox:BuildFailed', 'buildToolbox: building %s made no %s', ...
            name, target);
    end
    fprintf('buildToolbox: built %s\n', target);
    built{end + 1} = name; %#ok<AGROW>
end

fprintf('buildToolbox: %d plug-in(s) in %s: %s\n', numel(built), outDir, ...
    strjoin(built, ', '));
end

function plugins = readPlugins(repoRoot)
% The rows of plugins.txt as {name, kind, {absolute sources}}, once every
% file they need has been found.
table = fullfile(repoRoot, 'plugins.txt');
if ~exist(table, 'file') || ~exist(fullfile(repoRoot, 'gateway', 'gateway.cpp'), 'file')
    error('buildToolbox:NoSources', ...
        ['buildToolbox: the toolbox''s sources are not here. The folder %s must hold ', ...
         'plugins.txt, gateway/ and the plug-ins'' folders range/, arrays/, filetime/ ', ...
         'and files/ of the Vantrel sources, beside this toolbox folder.'], repoRoot);
end
lines = regexp(fileread(table), '\r?\n', 'split');
plugins = cell(0, 3);
for k = 1:numel(lines)
    fields = strsplit(strtrim(lines{k}));
    if isempty(fields{1}) || fields{1}(1) == '#'
        continue;
    end
    if numel(fields) < 3 || ~any(strcmp(fields{2}, {'array', 'file'}))
        error('buildToolbox:NoSources', 'buildToolbox: line %d of %s is not "NAME KIND SOURCE...".', ...
            k, table);
    end
    sources = cellfun(@(p) fullfile(repoRoot, strrep(p, '/', filesep)), fields(3:end), ...
        'UniformOutput', false);
    for j = 1:numel(sources)
        if ~exist(sources{j}, 'file')
            error('buildToolbox:NoSources', 'buildToolbox: %s, a source of %s, is missing.', ...
                sources{j}, fields{1});
        end
    end
    plugins(end + 1, :) = {fields{1}, fields{2}, sources}; %#ok<AGROW>
end
end

function folder = absoluteFolder(folder)
% Relative names are taken from the caller's folder, before the build moves
% to its work folder.
isAbs = strncmp(folder, '/', 1) || strncmp(folder, '\', 1) || ...
    (numel(folder) >= 2 && folder(2) == ':');
if ~isAbs
    folder = fullfile(pwd(), folder);
end
end

function leaveWorkDir(saved, workDir)
% Back first: Windows refuses to remove the current folder.
cd(saved.dir);
if saved.octave
    if isempty(saved.tmpdir)
        unsetenv('TMPDIR');
    else
        setenv('TMPDIR', saved.tmpdir);
    end
end
if ~exist(workDir, 'dir')
    return;
end
% Octave asks before a recursive removal unless told not to.
if exist('confirm_recursive_rmdir', 'builtin') || exist('confirm_recursive_rmdir', 'file')
    old = confirm_recursive_rmdir(false);
    restore = onCleanup(@() confirm_recursive_rmdir(old)); %#ok<NASGU>
end
[~] = rmdir(workDir, 's');
end
