function built = buildToolbox(varargin)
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
%   buildToolbox(..., 'Portable', true) builds the file functions on the
%   portable POSIX services, those that macOS and the BSDs get by
%   themselves, in place of the Linux ones (it defines
%   VANTREL_PORTABLE_POSIX); it changes nothing on Windows. The default is
%   false.
%
%   built = buildToolbox(...) returns the names of the plug-ins built, as a
%   cell row of char arrays.
%
%   It runs in MATLAB R2018b or newer (Windows, Linux or macOS, with a C++
%   compiler set up with mex -setup C++) and in GNU Octave 7.1 or newer
%   (mkoctfile). It adds flags for the compiler that mex is set up with
%   and prints which it used:
%     Microsoft Visual C++  none; rangeBreach scans with SSE2, as MSVC
%                           builds no AVX2 kernels
%     MinGW-w64             -Wa,-muse-unaligned-vector-move and
%                           -DVANTREL_UNALIGNED_VECTOR_MOVES, so that the
%                           AVX2 kernels are built (left out, with SSE2
%                           scans, when the assembler is older than binutils
%                           2.38); each plug-in gets its version resource,
%                           made with windres where it is found
%     GCC on Linux          -fno-gnu-unique, so that clear unloads a plug-in
%     clang on macOS        none
%     any other compiler    none
%     Octave's mkoctfile    none
%
%   It needs the toolbox's sources, as the Vantrel source tree holds them:
%   this file's folder toolbox/ lies in a folder that also holds plugins.txt
%   (which plug-in is made of which sources), gateway/ and the plug-ins'
%   folders range/, arrays/, filetime/ and files/ (and cmake/ for the
%   version resource). Without them, or with a source missing, it raises
%   buildToolbox:NoSources and builds nothing. A failing compilation stops
%   the build with an error that names the plug-in.
%
%   Example:
%     buildToolbox();                  % binaries beside the help files
%     buildToolbox(fullfile(tempdir, 'vantrel'));
%     buildToolbox('', {'StampRead', 'StampWrite'});
%     buildToolbox('Portable', true);  % the portable POSIX services
%
%   See also MEX, MEXEXT.

[outDir, names, named, portable] = readArguments(varargin);
toolboxDir = fileparts(mfilename('fullpath'));
repoRoot = fileparts(toolboxDir);
gatewayDir = fullfile(repoRoot, 'gateway');

if isempty(outDir)
    outDir = toolboxDir;
end
if ~ischar(outDir)
    error('buildToolbox:BadOutDir', 'buildToolbox: outDir must be a folder name (char).');
end

plugins = readPlugins(repoRoot);
if named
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
    choice = compilerFlags('mkoctfile', portable, false);
else
    ext = mexext();
    config = mex.getCompilerConfigurations('C++', 'Selected');
    choice = compilerFlags(config, portable, true);
    if strcmp(choice.kind, 'mingw') && ~assemblerTakesUnalignedMoves(config)
        choice = compilerFlags(config, portable, false);
    end
end
fprintf('buildToolbox: %s\n', choice.text);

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
leave = onCleanup(@() leaveWorkDir(saved, workDir)); %#ok<NASGU>
cd(workDir);
if isOctave
    setenv('TMPDIR', workDir);
end

windres = '';
if choice.resource
    windres = mingwTool(config, 'windres');
    if isempty(windres)
        fprintf('buildToolbox: no windres found: the plug-ins carry no version resource\n');
    end
end
versionText = toolboxVersion(toolboxDir);

built = cell(1, 0);
for k = 1:size(plugins, 1)
    name = plugins{k, 1};
    sources = [{fullfile(gatewayDir, 'gateway.cpp')}, plugins{k, 3}];
    if strcmp(plugins{k, 2}, 'file')
        sources = [sources, posixSources];
    end

    % A loaded plug-in keeps its file locked on Windows and stale elsewhere.
    clear(name);
    if ~isempty(windres)
        [object, why] = versionResource(windres, fullfile(repoRoot, 'cmake', 'version.rc.in'), ...
            versionText, name, workDir);
        if isempty(object)
            fprintf('buildToolbox: %s carries no version resource: %s\n', name, why);
        else
            sources{end + 1} = object; %#ok<AGROW>
        end
    end
    if isOctave
        args = [{'-o', fullfile(outDir, [name '.' ext]), ['-I' gatewayDir]}, choice.args, sources];
    else
        % MATLAB's mex adds its own version report for the 64-bit-index
        % interface that -R2017b selects; the frame then leaves out its own.
        args = [{'-R2017b', '-DVANTREL_HOST_API_VERSION', '-outdir', outDir, ...
                 '-output', name, ['-I' gatewayDir]}, choice.args, sources];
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

function [outDir, names, named, portable] = readArguments(args)
% outDir and names by position, then name-value pairs. 'Portable' followed
% by a logical or a number is the option, so a folder named Portable stays
% a folder.
outDir = '';
names = {};
portable = false;
first = numel(args) + 1;
for k = 1:min(numel(args) - 1, 3)
    if ischar(args{k}) && strcmpi(args{k}, 'Portable') && ...
            (islogical(args{k + 1}) || isnumeric(args{k + 1}))
        first = k;
        break;
    end
end
if first > 3
    error('buildToolbox:BadOption', ...
        'buildToolbox: takes outDir and names, then the option ''Portable'' and its value.');
end
positional = args(1:first - 1);
options = args(first:end);
if ~isempty(positional)
    outDir = positional{1};
end
named = numel(positional) >= 2;
if named
    names = positional{2};
end
if mod(numel(options), 2) ~= 0
    error('buildToolbox:BadOption', 'buildToolbox: an option without its value.');
end
for k = 1:2:numel(options)
    value = options{k + 1};
    if ~ischar(options{k}) || ~strcmpi(options{k}, 'Portable') || ...
            ~((islogical(value) || isnumeric(value)) && isscalar(value))
        error('buildToolbox:BadOption', ...
            'buildToolbox: the only option is ''Portable'', true or false.');
    end
    portable = logical(value);
end
end

function version = toolboxVersion(toolboxDir)
% The one version number: the Version line of Contents.m ('' without one).
version = {};
contents = fullfile(toolboxDir, 'Contents.m');
if exist(contents, 'file')
    version = regexp(fileread(contents), '^% Version (\d+\.\d+\.\d+) ', 'tokens', 'once', ...
        'lineanchors');
end
if isempty(version)
    version = '';
else
    version = version{1};
end
end

function tool = mingwTool(config, name)
% A program of the MinGW-w64 that mex is set up with: in its bin folder
% (the configuration's Location, or MW_MINGW64_LOC, where MATLAB's MinGW
% add-on lives), else on the PATH; '' when none runs.
tool = '';
roots = {getenv('MW_MINGW64_LOC')};
if isprop(config, 'Location') || (isstruct(config) && isfield(config, 'Location'))
    roots = [{config.Location}, roots];
end
for k = 1:numel(roots)
    candidate = fullfile(roots{k}, 'bin', [name '.exe']);
    if ischar(roots{k}) && ~isempty(roots{k}) && exist(candidate, 'file')
        tool = candidate;
        return;
    end
end
[status, ~] = system(sprintf('%s --version', name));
if status == 0
    tool = name;
end
end

function yes = assemblerTakesUnalignedMoves(config)
% binutils 2.38 brought -muse-unaligned-vector-move; MATLAB's MinGW add-ons
% of R2018b to R2022a come with older ones, which refuse it.
yes = false;
as = mingwTool(config, 'as');
if isempty(as)
    return;
end
probe = [tempname() '.s'];
fid = fopen(probe, 'w');
if fid < 0
    return;
end
fclose(fid);
[status, ~] = system(sprintf('"%s" -muse-unaligned-vector-move -o "%s.o" "%s"', as, probe, probe));
yes = status == 0;
delete(probe);
if exist([probe '.o'], 'file')
    delete([probe '.o']);
end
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
if exist('OCTAVE_VERSION', 'builtin')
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
