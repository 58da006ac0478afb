function built = buildToolbox(outDir)
%BUILDTOOLBOX Compile the toolbox's plug-ins with this host's mex command.
%   buildToolbox() compiles every plug-in into the folder that holds this
%   file, so that each binary lies beside its help file.
%
%   buildToolbox(outDir) compiles into the folder outDir instead; it is
%   created when it does not exist.
%
%   built = buildToolbox(...) returns the names of the plug-ins built, as a
%   cell row of char arrays.
%
%   It runs in MATLAB (Windows or Linux, with a C++ compiler set up for
%   mex, e.g. MinGW-w64 on Windows) and in GNU Octave (mkoctfile). The
%   sources are taken from the folders beside this one (gateway/, range/,
%   arrays/, filetime/, files/). A plug-in whose own source is not there
%   is skipped with a note. A failing compilation stops the build with an
%   error that names the plug-in.
%
%   Example:
%     buildToolbox();                  % binaries beside the help files
%     buildToolbox(fullfile(tempdir, 'vantrel'));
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
    names = sort({found.name});
    posixSources = cellfun(@(n) fullfile(gatewayDir, 'posix', n), names, ...
        'UniformOutput', false);
end

plugins = {
    'rangeBreach',  {'range/rangeBreach.cpp'},                          false
    'hasCommon',    {'arrays/hasCommon.cpp'},                           false
    'PackRow',      {'arrays/PackRow.cpp'},                             false
    'StampRead',    {'filetime/StampRead.cpp', 'filetime/timetypes.cpp'},  true
    'StampWrite',   {'filetime/StampWrite.cpp', 'filetime/timetypes.cpp'}, true
    'Absolutize',   {'files/Absolutize.cpp'},                           true
    'ChangeLength', {'files/ChangeLength.cpp'},                         true
    'MoveEntry',    {'files/MoveEntry.cpp'},                            true
    };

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
    own = cellfun(@(p) fullfile(repoRoot, strrep(p, '/', filesep)), plugins{k, 2}, ...
        'UniformOutput', false);
    if ~exist(own{1}, 'file')
        fprintf('buildToolbox: skipping %s (no %s yet)\n', name, own{1});
        continue;
    end
    sources = [{fullfile(gatewayDir, 'gateway.cpp')}, own];
    if plugins{k, 3}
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

if isempty(built)
    fprintf('buildToolbox: nothing built into %s\n', outDir);
else
    fprintf('buildToolbox: %d plug-in(s) in %s: %s\n', numel(built), outDir, ...
        strjoin(built, ', '));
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
