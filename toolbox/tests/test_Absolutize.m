function test_Absolutize()
% Absolutize as a user of this host sees it: names and cell arrays against
% the current folder, folding, the limit, styles, what differs on POSIX
% systems and in Octave, and the errors in the order they are checked.

isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
s = filesep();

% A folder of our own as the current folder, so that every expected path is
% known; the folder the test started in comes back.
home = tempname();
mkdir(home);
oldDir = pwd();
cleanup = onCleanup(@() leave(oldDir, home)); %#ok<NASGU>
cd(home);
here = pwd();
under = @(name) [here s name];

%% Errors, in the order they are checked
badN = '*** Absolutize[mex]: 2 inputs allowed, 1 output allowed.';
badType = '*** Absolutize[mex]: 2nd input [Style] must be a string.';
badStyle = '*** Absolutize[mex]: Unknown Style.';
badName = '*** Absolutize[mex]: [FileName] must be a string or cell string.';
tooLong = '*** Absolutize[mex]: FileName is too long: 8191 characters';
queryFailed = '*** Absolutize[mex]: WindowsAPI:AbsolutizeName failed.';
id = @(m) ['Vantrel:Absolutize:' m];
vt_error(@() Absolutize(), id('BadNInput'), badN, 'no input');
vt_error(@() Absolutize('a', 'a', 'a'), id('BadNInput'), badN, 'three inputs');
vt_error(@twoOutputs, id('BadNInput'), badN, 'two outputs');
vt_error(@() Absolutize('a', 1), id('BadType'), badType, 'numeric Style');
vt_error(@() Absolutize('a', {'a'}), id('BadType'), badType, 'cell Style');
vt_error(@() Absolutize('a', 'x'), id('BadStyle'), badStyle, 'Style x');
vt_error(@() Absolutize('a', ' a'), id('BadStyle'), badStyle, 'Style with a space first');
vt_error(@() Absolutize(1, 'x'), id('BadStyle'), badStyle, 'Style is checked before FileName');
vt_error(@() Absolutize(1), id('BadInputType'), badName, 'numeric FileName');
vt_error(@() Absolutize(true), id('BadInputType'), badName, 'logical FileName');
vt_error(@() Absolutize(struct('a', 'b')), id('BadInputType'), badName, 'struct FileName');
vt_error(@() Absolutize(1, []), id('BadInputType'), badName, 'empty numeric Style is automatic');
vt_error(@() Absolutize(1, ''), id('BadInputType'), badName, 'empty char Style is automatic');
vt_error(@() Absolutize({'a', 2}), id('BadInputType'), badName, 'numeric cell element');
vt_error(@() Absolutize({'a', {'b'}}), id('BadInputType'), badName, 'cell in a cell');
vt_error(@() Absolutize(repmat('a', 1, 8192)), id('BadInputSize'), tooLong, '8192 characters');
vt_error(@() Absolutize({'a', repmat('b', 1, 9000)}), id('BadInputSize'), tooLong, ...
    'a long cell element');
% Elements go from the last to the first: the last bad one decides.
vt_error(@() Absolutize({repmat('b', 1, 9000), 1}), id('BadInputType'), badName, ...
    'the last element is checked first');
vt_error(@() Absolutize({1, repmat('b', 1, 9000)}), id('BadInputSize'), tooLong, ...
    'the first element is checked last');
vt_error(@() Absolutize([char(0) 'ab']), id('API_failed_static'), queryFailed, ...
    'a name that begins with char(0) is empty to the system');

%% One name
vt_equal(Absolutize('a.txt'), under('a.txt'), 'relative name');
vt_equal(Absolutize(['sub' s 'b.txt']), [here s 'sub' s 'b.txt'], 'relative name with a folder');
vt_equal(Absolutize(''), here, 'empty name is the current folder');
vt_equal(Absolutize(char(zeros(1, 0))), here, '1x0 name is the current folder');
vt_equal(Absolutize('.'), here, '. is the current folder');
vt_equal(Absolutize(['ab'; 'cd']), under('acbd'), 'a char matrix is read down its columns');
vt_equal(Absolutize(('xyz').'), under('xyz'), 'a column gives a row');
vt_equal(Absolutize(['ab' char(0) 'cd']), under('ab'), 'a name ends at char(0)');
name8191 = repmat('a', 1, 8191);
vt_check(isequal(Absolutize(name8191, 'l'), under(name8191)), '8191 characters are accepted');
vt_equal(Absolutize(['x' s '.' s 'y' s s 'z' s '..' s 'w']), [here s 'x' s 'y' s 'w'], ...
    '. and .. and repeated separators are folded');
vt_equal(Absolutize(['x' s]), [here s 'x' s], 'a trailing separator stays');
vt_equal(Absolutize(['x' s '..']), here, 'x/.. is the current folder');
vt_equal(Absolutize('..'), fileparts(here), '.. is the parent folder');
nonAscii = ['caf' char([195 169]) '.txt'];  % "café.txt" in UTF-8
if isOctave
    vt_equal(Absolutize(nonAscii), under(nonAscii), 'a UTF-8 name comes back as it was');
    % An encoded surrogate is no UTF-8: its bytes stay stray bytes and come
    % back as they were, never as the one byte a lone surrogate stands for.
    for bytes = {[237 160 128], [237 175 191], [237 176 128], [237 178 128], [237 191 191]}
        name = ['s' char(bytes{1}) '.txt'];
        vt_equal(Absolutize(name), under(name), ...
            ['the bytes ' strtrim(sprintf('%02X ', bytes{1})) ' come back as they were']);
    end
else
    nonAscii = ['caf' char(233) ' ' char(955) '.txt'];
    vt_equal(Absolutize(nonAscii), under(nonAscii), 'a name outside ASCII comes back as it was');
end

%% Styles: the first character, its low eight bits, either case
for style = {'a', 'A', 'auto', 'l', 'L', 'long', [], '', zeros(0, 3), {}}
    vt_equal(Absolutize('s', style{1}), under('s'), sprintf('style %s', styleLabel(style{1})));
end
if ispc()
    prefixed = ['\\?\' under('s')];
else
    prefixed = under('s');  % no long-path prefix on POSIX systems
end
for style = {'f', 'F', 'full', 'fxyz'}
    vt_equal(Absolutize('s', style{1}), prefixed, sprintf('style %s', style{1}));
end
if ~isOctave
    vt_equal(Absolutize('s', char(hex2dec('141'))), under('s'), 'U+0141 counts as A');
end

%% Cell arrays
names = cell(2, 3, 4);
expected = cell(2, 3, 4);
for k = 1:numel(names)
    names{k} = sprintf('n%d', k);
    expected{k} = under(names{k});
end
vt_equal(Absolutize(names), expected, '2x3x4 cell array');
vt_equal(Absolutize(cell(0, 3)), cell(0, 3), 'empty 0x3 cell array');
vt_equal(Absolutize({'a'; ''}), {under('a'); here}, 'empty element is the current folder');
many = arrayfun(@(k) sprintf('d%d%s..%sf%d.txt', k, s, s, k), 1:2000, 'UniformOutput', false);
vt_equal(Absolutize(many), cellfun(@(k) under(sprintf('f%d.txt', k)), num2cell(1:2000), ...
    'UniformOutput', false), '2000 names');
if isOctave
    % Octave has no never-assigned cells: cell(1, 2) holds two [].
    vt_error(@() Absolutize(cell(1, 2)), id('BadInputType'), badName, ...
        'Octave: the [] elements of cell(1, 2) are refused');
else
    vt_equal(Absolutize(cell(1, 2)), {here, here}, 'never-assigned elements are the current folder');
end

%% Resident memory stays flat over many calls that read a cell array
% A leak of a block a call (Octave 7.3 drops the dimensions of a cell array
% asked for them before its first element) shows as 32 bytes a call or more.
vt_flat_memory({@() Absolutize({'f1.txt'}), 'a cell of one name'; ...
    @() Absolutize({'a', 'b'; 'c', 'd'}, 'f'), 'a 2x2 cell, style f'; ...
    @() Absolutize({'a', 2}), 'a cell refused at its last element'; ...
    @() Absolutize({2, 'a'}), 'a cell refused at its first element'});

%% The input stays as it was
unc = ['\\?\UNC\server', '\share\f'];
kept = {unc, ['\\?\C:', '\data']};
copyOfUnc = double(unc);
copyOfKept = cellfun(@double, kept, 'UniformOutput', false);
for style = {'a', 'l', 'f'}
    Absolutize(unc, style{1});
    Absolutize(kept, style{1});
end
vt_equal(double(unc), copyOfUnc, 'the UNC form of a name is not changed');
vt_equal(cellfun(@double, kept, 'UniformOutput', false), copyOfKept, ...
    'cell elements are not changed');

%% Links are not resolved
if ~ispc() && exist('symlink', 'builtin') + exist('symlink', 'file') > 0
    mkdir(fullfile(home, 'real', 'sub'));
    [err, msg] = symlink(fullfile(home, 'real', 'sub'), fullfile(home, 'link'));
    if vt_check(err == 0, ['symlink: ' msg])
        vt_equal(Absolutize(['link' s '..']), here, 'link/.. is the folder of the link');
    end
else
    vt_skip('no symbolic links made here', 'links are not resolved');
end

%% The long-path prefix
if ispc()
    cases = {
        '\\?\C:\data',             'l', 'C:\data'
        '\\?\C:\data',             'f', '\\?\C:\data'
        '\\?\UNC\server\share\f',  'l', '\\server\share\f'
        '\\?\UNC\server\share\f',  'f', '\\?\UNC\server\share\f'
        '\\server\share\f',        'f', '\\?\UNC\server\share\f'
        '\\?\unc\server\share',    'l', under('unc\server\share')
        };
    for k = 1:size(cases, 1)
        vt_equal(Absolutize(cases{k, 1}, cases{k, 2}), cases{k, 3}, ...
            sprintf('%s style %s', cases{k, 1}, cases{k, 2}));
    end
    drive = ['C:\' repmat('p', 1, 256)];
    vt_equal(Absolutize(drive), drive, 'a path of 259 characters stays bare');
    vt_equal(Absolutize([drive 'p']), ['\\?\' drive 'p'], 'a path of 260 gets the prefix');
    vt_error(@() Absolutize('\\?\'), id('API_failed_static'), queryFailed, 'only the prefix');
else
    for name = {'\\?\C:\data', '\\?\UNC\server\share\f', '\\?\'}
        for style = {'a', 'l', 'f'}
            vt_equal(Absolutize(name{1}, style{1}), under(name{1}), ...
                sprintf('POSIX: %s style %s is a relative name', name{1}, style{1}));
        end
    end
    longPath = ['/' repmat('z', 1, 299)];
    vt_equal(Absolutize(longPath), longPath, 'POSIX: a long path gets no prefix');
    vt_equal(Absolutize('/a/b/../../..'), '/', 'POSIX: .. stops at the root');
    vt_equal(Absolutize('a\b'), under('a\b'), 'POSIX: a backslash is part of a name');
end

%% Octave counts bytes
if isOctave
    lambda = char([206 187]);  % U+03BB, two bytes
    fits = [repmat(lambda, 1, 4095) 'a'];  % 8191 bytes
    vt_check(isequal(Absolutize(fits, 'l'), under(fits)), 'Octave: 8191 bytes are accepted');
    vt_error(@() Absolutize(repmat(lambda, 1, 4096)), id('BadInputSize'), tooLong, ...
        'Octave: 4096 two-byte characters are 8192');
    vt_error(@() Absolutize('a', char([197 129])), id('BadStyle'), badStyle, ...
        'Octave: Style is judged by its first byte (U+0141 is C5 81)');
end
end

function twoOutputs()
[a, b] = Absolutize('a'); %#ok<ASGLU>
end

function text = styleLabel(value)
if ischar(value) && ~isempty(value)
    text = value;
else
    text = sprintf('empty %s %dx%d', class(value), size(value, 1), size(value, 2));
end
end

function leave(oldDir, home)
cd(oldDir);
vt_rmtree(home);
end
