function vantrelDemo()
%VANTRELDEMO Show the toolbox's functions at work on small, real examples.
%   vantrelDemo() runs one short section per function that is compiled in
%   this host and says which ones are not built yet. The file functions
%   work only on temporary files and folders that the demo makes itself
%   and removes again.
%
%   See also RANGEBREACH, HASCOMMON, PACKROW, STAMPREAD, STAMPWRITE,
%   ABSOLUTIZE, CHANGELENGTH, MOVEENTRY.

% Each section with the plug-ins it needs.
sections = {
    {'rangeBreach'},              @demoRangeBreach
    {'hasCommon'},                @demoHasCommon
    {'PackRow'},                  @demoPackRow
    {'StampRead', 'StampWrite'},  @demoStamps
    {'Absolutize'},               @demoAbsolutize
    {'ChangeLength'},             @demoChangeLength
    {'MoveEntry'},                @demoMoveEntry
    };
missing = {};
for k = 1:size(sections, 1)
    names = sections{k, 1};
    label = strjoin(names, ' / ');
    % 3: a compiled plug-in; the help file alone (2) cannot run.
    if all(cellfun(@(n) exist(n) == 3, names)) %#ok<EXIST>
        heading(label);
        feval(sections{k, 2});
    else
        missing{end + 1} = label; %#ok<AGROW>
    end
end
if ~isempty(missing)
    fprintf('\nNot built yet: %s\n', strjoin(missing, ', '));
end
end

function heading(name)
fprintf('\n==== %s %s\n', name, repmat('=', 1, max(3, 60 - numel(name))));
end

function show(expression, varargin)
% Prints a call and what it gave, one line.
values = cellfun(@brief, varargin, 'UniformOutput', false);
fprintf('  %-52s -> %s\n', expression, strjoin(values, ', '));
end

function text = brief(value)
if ischar(value)
    text = ['''' value ''''];
elseif isa(value, 'string') && isscalar(value)
    text = ['"' char(value) '"'];
elseif islogical(value) && isscalar(value)
    if value
        text = 'true';
    else
        text = 'false';
    end
elseif isnumeric(value) || islogical(value)
    if isscalar(value)
        text = num2str(value, 10);
    else
        text = mat2str(value, 10);
    end
    if ~isa(value, 'double')
        text = sprintf('%s (%s)', text, class(value));
    end
elseif iscell(value)
    parts = cellfun(@brief, reshape(value, 1, []), 'UniformOutput', false);
    text = ['{' strjoin(parts, ', ') '}'];
else
    text = sprintf('[%s]', class(value));
end
end

function showError(expression, fn)
try
    fn();
    fprintf('  %-52s -> (no error)\n', expression);
catch err
    fprintf('  %-52s -> error %s\n  %52s    "%s"\n', expression, err.identifier, '', err.message);
end
end

%% ---- rangeBreach -------------------------------------------------------
function demoRangeBreach()
fprintf('Is any element outside two limits, and which comes first?\n');
t = 0:0.5:10;
signal = round(100 * sin(t)) / 100;
signal(15) = 4.2;    % a spike in the sensor trace
fprintf('A sensor trace of %d samples in [-1, 1] with a spike of 4.2 at sample 15:\n', numel(signal));
[found, index] = rangeBreach(signal, -1, 1);
show('[found, index] = rangeBreach(signal, -1, 1)', found, index);
[found, index] = rangeBreach(signal, 1, -1);
show('rangeBreach(signal, 1, -1)   (limits in any order)', found, index);
[found, index] = rangeBreach(signal, -1, 1, 'e');
show('rangeBreach(signal, -1, 1, ''e'')   (sample 4 is 1.00)', found, index);
[found, index] = rangeBreach(signal, -5, 5);
show('rangeBreach(signal, -5, 5)', found, index);

fprintf('Key ''e'': an element on a limit counts as outside.\n');
[found, index] = rangeBreach([3 5 7], 3, 7);
show('rangeBreach([3 5 7], 3, 7)', found, index);
[found, index] = rangeBreach([3 5 7], 3, 7, 'e');
show('rangeBreach([3 5 7], 3, 7, ''e'')', found, index);

fprintf('Key ''f'': infinite values are passed over (NaN is never found).\n');
[found, index] = rangeBreach([1 Inf NaN 20], 0, 10);
show('rangeBreach([1 Inf NaN 20], 0, 10)', found, index);
[found, index] = rangeBreach([1 Inf NaN 20], 0, 10, 'f');
show('rangeBreach([1 Inf NaN 20], 0, 10, ''f'')', found, index);

fprintf('Key ''a'': signed integers are compared by magnitude; limits keep their class.\n');
deltas = int16([-4 3 -2 5]);
[found, index] = rangeBreach(deltas, int16(0), int16(5));
show('rangeBreach(int16([-4 3 -2 5]), int16(0), int16(5))', found, index);
[found, index] = rangeBreach(deltas, int16(0), int16(5), 'a');
show('... the same with ''a''', found, index);
[found, index] = rangeBreach(deltas, int16(0), int16(4), 'a');
show('... limits 0 and 4 with ''a''', found, index);

fprintf('Char arrays by character code, matrices down their columns:\n');
[found, index] = rangeBreach('Hello', 'a', 'z');
show('rangeBreach(''Hello'', ''a'', ''z'')', found, index);
[found, index] = rangeBreach('hello', 'a', 'z');
show('rangeBreach(''hello'', ''a'', ''z'')', found, index);
[found, index] = rangeBreach([1 2; 3 9], 0, 5);
show('rangeBreach([1 2; 3 9], 0, 5)   (linear index)', found, index);

fprintf('Limits are never converted to the array''s class:\n');
showError('rangeBreach(int8([1 2]), 0, 5)', @() rangeBreach(int8([1 2]), 0, 5));
end

%% ---- hasCommon ---------------------------------------------------------
function demoHasCommon()
fprintf('Do two arrays of one class share at least one value?\n');
show('hasCommon([1 2 3], [9 3])', hasCommon([1 2 3], [9 3]));
show('hasCommon([1 2 3], [4 5])', hasCommon([1 2 3], [4 5]));
show('hasCommon([1 NaN], [NaN 7])   (NaN matches NaN)', hasCommon([1 NaN], [NaN 7]));
show('hasCommon(int8([-1 4]), int8(4))', hasCommon(int8([-1 4]), int8(4)));
show('hasCommon(''abc'', ''xyz'')', hasCommon('abc', 'xyz'));
show('hasCommon(-0, 0)   (-0 matches +0)', hasCommon(-0, 0));
show('hasCommon([], [1 2])', hasCommon([], [1 2]));
end

%% ---- PackRow -----------------------------------------------------------
function demoPackRow()
fprintf('Join the contents of all cells into one row (storage order).\n');
show('PackRow({[1 2], [], [3; 4], 5})', PackRow({[1 2], [], [3; 4], 5}));
show('PackRow({''ab'', ''cd'', ''e''})', PackRow({'ab', 'cd', 'e'}));
show('PackRow({uint8([1 2]), uint8(255)})', PackRow({uint8([1 2]), uint8(255)}));
showError('PackRow({1, ''a''})', @() PackRow({1, 'a'}));
showError('PackRow({1, 2i})   (nothing is dropped silently)', @() PackRow({1, 2i}));
end

%% ---- StampRead / StampWrite ---------------------------------------------
function demoStamps()
fprintf('Read and set the times of a file (a temporary file made here).\n');
file = [tempname() '.txt'];
writeFile(file, 'time stamps');
cleanup = onCleanup(@() deleteIfThere(file)); %#ok<NASGU>
stamps = StampRead(file);
fprintf('  StampRead(file) gives local date vectors [Y M D h m s]:\n');
fprintf('    Creation %s\n    Access   %s\n    Write    %s\n', brief(stamps.Creation), ...
    brief(stamps.Access), brief(stamps.Write));
show('StampRead(file, ''utc'', ''write'')', StampRead(file, 'utc', 'write'));
show('StampRead(file, ''native'', ''write'')', StampRead(file, 'native', 'write'));
StampWrite(file, 'w', [2001 2 3 4 5 6.5], 'u');
fprintf('  StampWrite(file, ''w'', [2001 2 3 4 5 6.5], ''u'') sets the last write in UTC:\n');
show('StampRead(file, ''u'', ''w'')', StampRead(file, 'u', 'w'));
showError('StampRead(''no such file'')', @() StampRead(fullfile(tempname(), 'none.txt')));
end

%% ---- Absolutize --------------------------------------------------------
function demoAbsolutize()
fprintf('Absolute paths from relative ones (names only; nothing is opened).\n');
fprintf('  current folder: %s\n', pwd());
show('Absolutize(''data/../notes/./a.txt'')', Absolutize(fullfile('data', '..', 'notes', '.', 'a.txt')));
show('Absolutize({''a.txt'', ''..''})', Absolutize({'a.txt', '..'}));
show('Absolutize(''a.txt'', ''long'')   (never prefixed)', Absolutize('a.txt', 'long'));
% "..." makes a string in MATLAB (the result is one too), a char array in Octave.
show('Absolutize("a.txt")', Absolutize("a.txt"));
if ispc()
    fprintf('  ''full'' adds the long-path prefix on Windows:\n');
else
    fprintf('  ''full'' would add the Windows long-path prefix; this system has none:\n');
end
show('Absolutize(''a.txt'', ''full'')', Absolutize('a.txt', 'full'));
end

%% ---- ChangeLength ------------------------------------------------------
function demoChangeLength()
fprintf('Set or change the length of a file (a temporary file made here).\n');
file = [tempname() '.bin'];
writeFile(file, '0123456789');
cleanup = onCleanup(@() deleteIfThere(file)); %#ok<NASGU>
fprintf('  file of %d bytes\n', fileBytes(file));
[status, text] = ChangeLength(file, 4, 'set');
show('[status, text] = ChangeLength(file, 4, ''set'')', status, text);
fprintf('    now %d bytes\n', fileBytes(file));
[status, text] = ChangeLength(file, 6, 'move');
show('ChangeLength(file, 6, ''move'')   (6 more)', status, text);
fprintf('    now %d bytes\n', fileBytes(file));
[status, text] = ChangeLength(file, -100, 'move');
show('ChangeLength(file, -100, ''move'')', status, text);
[status, text] = ChangeLength(fullfile(tempname(), 'none.bin'), 1, 'set');
show('ChangeLength(missingFile, 1, ''set'')', status, text);
end

%% ---- MoveEntry ---------------------------------------------------------
function demoMoveEntry()
fprintf('Rename or move a file (in a temporary folder made here).\n');
folder = tempname();
mkdir(folder);
cleanup = onCleanup(@() removeDemoFolder(folder, {'a.txt', 'b.txt', 'c.txt'})); %#ok<NASGU>
a = fullfile(folder, 'a.txt');
b = fullfile(folder, 'b.txt');
c = fullfile(folder, 'c.txt');
writeFile(a, 'first');
writeFile(b, 'second');
[status, text] = MoveEntry(a, c);
show('[status, text] = MoveEntry(a.txt, c.txt)', status, text);
[status, text] = MoveEntry(c, b);
show('MoveEntry(c.txt, b.txt)   (b.txt exists)', status, text);
[status, text] = MoveEntry(c, b, 'force');
show('MoveEntry(c.txt, b.txt, ''force'')', status, text);
fprintf('    b.txt now holds ''%s''\n', readFile(b));
[status, text] = MoveEntry(a, c);
show('MoveEntry(a.txt, c.txt)   (a.txt is gone)', status, text);
end

%% ---- file helpers --------------------------------------------------------
function writeFile(name, text)
fid = fopen(name, 'w');
if fid < 0
    error('vantrelDemo:file', 'vantrelDemo: cannot create %s', name);
end
fwrite(fid, text);
fclose(fid);
end

function text = readFile(name)
fid = fopen(name, 'r');
text = char(fread(fid, Inf, 'uint8=>char')');
fclose(fid);
end

function n = fileBytes(name)
info = dir(name);
n = info.bytes;
end

function deleteIfThere(name)
if exist(name, 'file')
    delete(name);
end
end

function removeDemoFolder(folder, names)
% Only the names the demo made, then the folder itself.
for k = 1:numel(names)
    deleteIfThere(fullfile(folder, names{k}));
end
if exist(folder, 'dir')
    rmdir(folder);
end
end

%!test
%! ## Every section runs.
%! shown = evalc ("vantrelDemo ()");
%! for name = {"rangeBreach", "hasCommon", "PackRow", "StampRead / StampWrite", ...
%!             "Absolutize", "ChangeLength", "MoveEntry"}
%!   assert (! isempty (strfind (shown, ["==== " name{1} " "])), name{1});
%! endfor
%! assert (isempty (strfind (shown, "Not built yet")));
