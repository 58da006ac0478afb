function test_strings()
% Text as MATLAB callers write it today: string scalars and string arrays,
% taken as the char rows (or the cell of them) that they hold. GNU Octave
% has no string class: "abc" is a char array there and must act as 'abc'.

[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>
name = fullfile(folder, 'data.bin');
other = fullfile(folder, 'moved.bin');
vt_writefile(name, '0123456789');

%% Double-quoted text: a string in MATLAB, a char array in Octave
vt_equal(rangeBreach([1 2 3], 1, 3, "e"), rangeBreach([1 2 3], 1, 3, 'e'), 'rangeBreach key "e"');
vt_equal(StampRead(name, "native", "write"), StampRead(name, 'native', 'write'), ...
    'StampRead "native", "write"');
StampWrite(name, "write", [2021 6 15 8 5 1], "utc");
vt_equal(StampRead(name, 'utc', 'write'), [2021 6 15 8 5 1], 'StampWrite "write", "utc"');
vt_equal(ChangeLength(name, 4, "set"), 0, 'ChangeLength "set"');
vt_equal(MoveEntry(name, other, "force"), 1, 'MoveEntry "force"');
vt_check(exist(other, 'file') == 2 && exist(name, 'file') == 0, 'MoveEntry moved the file');
vt_equal(Absolutize("a.txt", "long"), Absolutize('a.txt', 'long'), 'Absolutize "a.txt"');
if ~exist('string', 'builtin')
    vt_skip('this host has no string class', 'string arrays, <missing> and string results');
    return;
end

%% MATLAB's strings
% Guarded: R2018b has the class, Octave has not.
vt_check(isstring(Absolutize("a.txt")), 'Absolutize of a string scalar is a string');
names = ["a.txt", "b"; "../c", ""];
paths = Absolutize(names, "long");
vt_check(isstring(paths) && isequal(size(paths), [2 2]), 'a 2x2 string gives a 2x2 string');
vt_equal(cellstr(paths), Absolutize(cellstr(names), 'long'), ...
    'each element as the cell of char rows gives it');
empty = Absolutize(strings(0, 0));
vt_check(isstring(empty) && isequal(size(empty), [0 0]), 'a 0x0 string gives a 0x0 string');
vt_check(ischar(Absolutize('a.txt')) && iscell(Absolutize({'a.txt'})), ...
    'char and cell names keep their classes');

% A string that holds no one text raises what any other class raises there.
missing = string(NaN);
sameError(@() StampRead(1), @() StampRead(["a", "b"]), 'StampRead of a 1x2 string');
sameError(@() StampRead(1), @() StampRead(missing), 'StampRead of <missing>');
sameError(@() rangeBreach(1, 0, 2, 1), @() rangeBreach(1, 0, 2, missing), ...
    'rangeBreach key <missing>');
sameError(@() MoveEntry(other, name, 1), @() MoveEntry(other, name, ["f", "f"]), ...
    'MoveEntry mode of two elements');
sameError(@() Absolutize(1), @() Absolutize(["a", missing]), 'Absolutize with a <missing> name');
sameError(@() ChangeLength(1, 4), @() ChangeLength(missing, 4), 'ChangeLength of <missing>');
sameError(@() StampWrite(1, 'w', [2021 6 15 8 5 1]), ...
    @() StampWrite(missing, 'w', [2021 6 15 8 5 1]), 'StampWrite of <missing>');
end

function sameError(expected, actual, label)
% Both calls raise, with the same identifier and message.
try
    expected();
    want = [];
catch err
    want = err;
end
try
    actual();
    got = [];
catch err
    got = err;
end
ok = ~isempty(want) && ~isempty(got) && strcmp(want.identifier, got.identifier) && ...
    strcmp(want.message, got.message);
if ~ok && ~isempty(got)
    fprintf('  raised: %s: %s\n', got.identifier, got.message);
end
vt_check(ok, label);
end
