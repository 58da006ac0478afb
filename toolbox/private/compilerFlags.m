function choice = compilerFlags(config, portable, unalignedMoves)
%COMPILERFLAGS The mex arguments buildToolbox adds for one compiler.
%   choice = compilerFlags(config, portable, unalignedMoves) takes the
%   configuration of the compiler mex is set up with, as
%   mex.getCompilerConfigurations('C++', 'Selected') returns it (a struct or
%   object with the fields Name, ShortName and Manufacturer; empty when none
%   is set up), or the text 'mkoctfile' in Octave. portable asks for the
%   portable POSIX services; unalignedMoves tells whether MinGW's assembler
%   takes -muse-unaligned-vector-move (binutils 2.38 or newer).
%
%   choice.kind is 'msvc', 'mingw', 'gcc', 'clang', 'mkoctfile' or
%   'unknown'; choice.args the extra mex arguments (a cell row);
%   choice.resource whether a version resource is linked in (MinGW, made
%   with windres); choice.text what buildToolbox prints about the choice.
[kind, label] = compilerKind(config);
args = {};
notes = {};
switch kind
    case 'msvc'
        % MSVC has no GNU vector attributes: rangeBreach builds its SSE2 scans.
        notes{end + 1} = 'rangeBreach scans with SSE2 (MSVC builds no AVX2 kernels)';
    case 'mingw'
        % GCC cannot align the stack to 32 bytes on 64-bit Windows: only with
        % every vector move assembled unaligned may the AVX2 kernels spill.
        if unalignedMoves
            args = {'CXXFLAGS=$CXXFLAGS -Wa,-muse-unaligned-vector-move', ...
                    '-DVANTREL_UNALIGNED_VECTOR_MOVES'};
        else
            notes{end + 1} = ['this assembler lacks -muse-unaligned-vector-move ' ...
                '(binutils before 2.38): rangeBreach scans with SSE2'];
        end
    case 'gcc'
        % A unique symbol would keep the plug-in loaded after clear, so a
        % rebuilt one would not be seen.
        args = {'CXXFLAGS=$CXXFLAGS -fno-gnu-unique'};
end
if portable
    args{end + 1} = '-DVANTREL_PORTABLE_POSIX';
end
choice.kind = kind;
choice.args = args;
choice.resource = strcmp(kind, 'mingw');
if isempty(args)
    shown = 'no extra flags';
else
    shown = ['flags ' strjoin(args, ' ')];
end
choice.text = sprintf('%s: %s', label, strjoin([{shown}, notes], '; '));
end

function [kind, label] = compilerKind(config)
if ischar(config) && strcmp(config, 'mkoctfile')
    kind = 'mkoctfile';
    label = 'mkoctfile';
    return;
end
kind = 'unknown';
label = 'no compiler is set up for mex';
if isempty(config)
    return;
end
name = textField(config, 'Name');
short = textField(config, 'ShortName');
maker = textField(config, 'Manufacturer');
label = name;
words = lower([name ' ' short ' ' maker]);
if strcmpi(maker, 'Microsoft') || strncmpi(short, 'MSVC', 4)
    kind = 'msvc';
elseif ~isempty(strfind(words, 'mingw'))
    kind = 'mingw';
elseif strcmpi(maker, 'GNU') || any(strcmpi(short, {'g++', 'gcc'}))
    kind = 'gcc';
elseif strcmpi(maker, 'Apple') || ~isempty(strfind(words, 'clang'))
    kind = 'clang';
end
if strcmp(kind, 'unknown')
    label = sprintf('%s (not a compiler buildToolbox knows)', name);
end
end

function text = textField(config, field)
% A property of MATLAB's configuration object or a field of a struct.
text = '';
if (isstruct(config) && isfield(config, field)) || (isobject(config) && isprop(config, field))
    text = config.(field);
end
if ~ischar(text)
    text = '';
end
end
