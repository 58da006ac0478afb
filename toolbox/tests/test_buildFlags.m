function test_buildFlags()
% The flags buildToolbox adds for each compiler mex may be set up with (the
% configurations as MATLAB's mex.getCompilerConfigurations returns them),
% the version resource it links into MinGW builds, and its Portable option
% reaching the compiler.
toolboxDir = fileparts(fileparts(mfilename('fullpath')));
repoRoot = fileparts(toolboxDir);
if ~exist(fullfile(toolboxDir, 'buildToolbox.m'), 'file')
    vt_skip('a shipped folder holds no build script', 'the flags of buildToolbox');
    return;
end
% The routines are private to buildToolbox's folder: call copies of them.
[scratch, cleanup] = vt_tempdir(); %#ok<ASGLU>
copyfile(fullfile(toolboxDir, 'private', 'compilerFlags.m'), scratch);
copyfile(fullfile(toolboxDir, 'private', 'versionResource.m'), scratch);
addpath(scratch);
back = onCleanup(@() rmpath(scratch)); %#ok<NASGU>

avx = {'CXXFLAGS=$CXXFLAGS -Wa,-muse-unaligned-vector-move', '-DVANTREL_UNALIGNED_VECTOR_MOVES'};
portable = '-DVANTREL_PORTABLE_POSIX';
msvc = config('Microsoft Visual C++ 2017', 'Microsoft', 'MSVCPP150');
mingw = config('MinGW64 Compiler (C++)', 'GNU', 'mingw64-g++');
gcc = config('g++', 'GNU', 'g++');
clang = config('Xcode Clang++', 'Apple', 'Clang++');
intel = config('Intel oneAPI 2021 for C++', 'Intel', 'INTELCPP21');
% config, Portable, assembler takes unaligned moves; kind, args, resource,
% a part of the text printed
cases = {
    msvc,        false, true,  'msvc',      {},                          false, 'SSE2'
    msvc,        true,  true,  'msvc',      {portable},                  false, portable
    mingw,       false, true,  'mingw',     avx,                         true,  '-muse-unaligned-vector-move'
    mingw,       false, false, 'mingw',     {},                          true,  'binutils before 2.38'
    mingw,       true,  true,  'mingw',     [avx, {portable}],           true,  portable
    gcc,         false, true,  'gcc',       {'CXXFLAGS=$CXXFLAGS -fno-gnu-unique'}, false, '-fno-gnu-unique'
    gcc,         true,  true,  'gcc',       {'CXXFLAGS=$CXXFLAGS -fno-gnu-unique', portable}, false, portable
    clang,       false, true,  'clang',     {},                          false, 'no extra flags'
    clang,       true,  true,  'clang',     {portable},                  false, portable
    intel,       false, true,  'unknown',   {},                          false, 'not a compiler buildToolbox knows'
    [],          false, true,  'unknown',   {},                          false, 'no compiler is set up'
    'mkoctfile', false, false, 'mkoctfile', {},                          false, 'mkoctfile: no extra flags'
    'mkoctfile', true,  false, 'mkoctfile', {portable},                  false, portable
};
for k = 1:size(cases, 1)
    [cfg, port, moves, kind, args, resource, part] = cases{k, :};
    choice = compilerFlags(cfg, port, moves);
    label = sprintf('case %d (%s, Portable %d)', k, kind, port);
    vt_equal(choice.kind, kind, [label ': the compiler']);
    vt_equal(choice.args, args, [label ': the flags']);
    vt_equal(choice.resource, resource, [label ': the version resource']);
    vt_check(~isempty(strfind(choice.text, part)), [label ': says "' part '"']);
end
% MATLAB returns an object; its properties read as a struct's fields do. A
% configuration without a Manufacturer still names its compiler.
vt_equal(compilerFlags(rmfield(mingw, 'Manufacturer'), false, true).kind, 'mingw', ...
    'MinGW known by its name alone');

resourceCases(repoRoot, scratch);
portableCases(repoRoot, scratch);
end

function c = config(name, manufacturer, shortName)
c = struct('Name', name, 'Manufacturer', manufacturer, 'ShortName', shortName, ...
    'Language', 'C++', 'Location', '');
end

function resourceCases(repoRoot, scratch)
template = fullfile(repoRoot, 'cmake', 'version.rc.in');
[object, why] = versionResource('windres', fullfile(scratch, 'none.rc.in'), '1.2.3', 'PackRow', scratch);
vt_check(isempty(object) && ~isempty(strfind(why, 'none.rc.in')), 'a missing template: no resource, and why');
windres = 'x86_64-w64-mingw32-windres';
[status, ~] = system([windres ' --version']);
[status2, ~] = system('x86_64-w64-mingw32-objdump --version');
if status ~= 0 || status2 ~= 0
    vt_skip('needs MinGW-w64''s windres and objdump', 'the version resource');
    return;
end
[object, why] = versionResource(windres, template, '4.5.6', 'StampRead', scratch);
if ~vt_check(~isempty(object), ['windres makes the resource object: ' why])
    return;
end
[~, sections] = system(['x86_64-w64-mingw32-objdump -h "' object '"']);
vt_check(~isempty(strfind(sections, '.rsrc')), 'the object holds a resource section');
[~, text] = system(['strings -a -el "' object '"']);
lines = strtrim(strsplit(text, sprintf('\n')));
vt_check(any(strcmp(lines, '4.5.6')) && any(strcmp(lines, 'StampRead.mexw64')), ...
    'the resource carries the version and the file name');
[object, why] = versionResource('x86_64-w64-mingw32-no-windres', template, '4.5.6', 'PackRow', scratch);
vt_check(isempty(object) && ~isempty(strfind(why, 'no-windres')), 'a windres that does not run: no resource, and why');
end

function portableCases(repoRoot, scratch)
% A plug-in that compiles only when the portable build was asked for, in a
% tree of its own beside a copy of the build script.
tree = fullfile(scratch, 'tree');
mkdir(fullfile(tree, 'toolbox'));
mkdir(fullfile(tree, 'probe'));
copyfile(fullfile(repoRoot, 'toolbox', 'buildToolbox.m'), fullfile(tree, 'toolbox'));
copyfile(fullfile(repoRoot, 'toolbox', 'private'), fullfile(tree, 'toolbox', 'private'));
copyfile(fullfile(repoRoot, 'gateway'), fullfile(tree, 'gateway'));
vt_writefile(fullfile(tree, 'plugins.txt'), sprintf('probe array probe/probe.cpp\n'));
vt_writefile(fullfile(tree, 'probe', 'probe.cpp'), sprintf([ ...
    '#ifndef VANTREL_PORTABLE_POSIX\n#error the portable build was not asked for\n#endif\n' ...
    '#include "gateway.h"\n' ...
    'extern "C" VANTREL_EXPORT void mexFunction(int, mxArray* plhs[], int, const mxArray**) {\n' ...
    '    plhs[0] = mxCreateDoubleScalar(7);\n}\n']));
outDir = fullfile(scratch, 'out');
script = fullfile(tree, 'toolbox', 'buildToolbox.m');
addpath(fileparts(script));
back = onCleanup(@() rmpath(fileparts(script))); %#ok<NASGU>
clear('buildToolbox');
text = evalc('built = buildToolbox(outDir, ''probe'', ''Portable'', true);');
vt_equal(built, {'probe'}, 'Portable, true: the define reaches the compiler');
vt_check(~isempty(strfind(text, '-DVANTREL_PORTABLE_POSIX')), 'Portable, true: buildToolbox says so');
addpath(outDir);
clear('probe');
vt_equal(probe(), 7, 'the portable build runs');
clear('probe');
rmpath(outDir);
vt_equal(buildToolbox(outDir, {}, 'portable', 1), cell(1, 0), 'the option name in any case, a number as its value');
try
    evalc('buildToolbox(outDir, ''probe'');');
    vt_check(false, 'without Portable the define is not given (the build passed)');
catch err
    vt_equal(err.identifier, 'buildToolbox:BuildFailed', 'without Portable the define is not given');
end
vt_error(@() buildToolbox(outDir, 'probe', 'Portable'), 'buildToolbox:BadOption', ...
    'buildToolbox: takes outDir and names, then the option ''Portable'' and its value.', ...
    'Portable without its value');
vt_error(@() buildToolbox('Portable', true, 'Fast', true), 'buildToolbox:BadOption', ...
    'buildToolbox: the only option is ''Portable'', true or false.', 'an option that does not exist');
clear('buildToolbox');
end
