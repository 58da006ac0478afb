function test_ChangeLength()
% ChangeLength in this host, on real files in a temporary folder of the
% test's own: set and move, the reading of Bytes, the checks, the diagnosis
% of a failed open, the outputs and the Failed error. Every case that
% touches the disk checks afterwards the file's length and contents.
if ~vt_check(exist('ChangeLength') == 3, 'ChangeLength is compiled') %#ok<EXIST>
    return;
end
[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>
original = '0123456789';
file = fullfile(folder, 'data.bin');

% ---- set and move, every spelling of the mode, truncation of Bytes
cases = {
    % label                        Bytes   Mode        status  length
    'set 4 cuts',                  4,      'set',      0,      4
    'set 0 empties',               0,      'set',      0,      0
    'set 12 extends with zeros',   12,     'set',      0,      12
    'two inputs select set',       7,      [],         0,      7
    'an empty mode selects set',   3,      '',         0,      3
    'S',                           1,      'S',        0,      1
    'Set',                         5,      'Set',      0,      5
    'setting',                     6,      'setting',  0,      6
    'set 2.9 truncates to 2',      2.9,    'set',      0,      2
    'set -0.5 truncates to 0',     -0.5,   'set',      0,      0
    'set -1',                      -1,     'set',      -4,     10
    'move 0 keeps the length',     0,      'move',     0,      10
    'move -3 shortens by 3',       -3,     'move',     0,      7
    'move 5 extends by 5',         5,      'M',        0,      15
    'm',                           -1,     'm',        0,      9
    'Move -10 empties',            -10,    'Move',     0,      0
    'move -11 is before the start', -11,   'move',     -4,     10
    'move -2.9 shortens by 2',     -2.9,   'move',     0,      8
    };
for k = 1:size(cases, 1)
    [label, bytes, mode, want, len] = cases{k, :};
    vt_writefile(file, original);
    if ischar(mode)
        [status, text] = ChangeLength(file, bytes, mode);
    else
        [status, text] = ChangeLength(file, bytes);
    end
    vt_equal(status, want, [label ': status']);
    vt_equal(text, statusText(want), [label ': text']);
    vt_equal(vt_tree(folder), {'data.bin', resized(original, len)}, [label ': the file afterwards']);
end

% ---- NaN, infinite and out-of-range values count as -2^63
values = {NaN, Inf, -Inf, 1e19, -1e19, 2^63, -2^63, single(NaN), int64(9223372036854775807)};
modes = {'set', 'move'};
for k = 1:numel(values)
    for m = 1:2
        vt_writefile(file, original);
        label = sprintf('%s %s in %s mode', class(values{k}), num2str(double(values{k})), modes{m});
        [status, text] = ChangeLength(file, values{k}, modes{m});
        vt_equal(status, -4, [label ': status']);
        vt_equal(text, statusText(-4), [label ': text']);
        vt_equal(vt_tree(folder), {'data.bin', original}, [label ': the file is unchanged']);
    end
end

% ---- Bytes of every numeric class
classes = {
    'int8 3',       int8(3),      'set',   3
    'uint8 0',      uint8(0),     'set',   0
    'int16 -2',     int16(-2),    'move',  8
    'uint32 5',     uint32(5),    'set',   5
    'int64 4',      int64(4),     'set',   4
    'uint64 6',     uint64(6),    'set',   6
    'single 2.5',   single(2.5),  'set',   2
    'sparse 3',     sparse(3),    'set',   3
    'sparse 0',     sparse(0),    'set',   0
    'complex 3+4i', 3 + 4i,       'set',   3
    };
for k = 1:size(classes, 1)
    [label, bytes, mode, len] = classes{k, :};
    vt_writefile(file, original);
    status = ChangeLength(file, bytes, mode);
    vt_equal(status, 0, [label ': status']);
    vt_equal(vt_tree(folder), {'data.bin', resized(original, len)}, [label ': the file afterwards']);
end

% ---- the checks, each leaving the file as it was
vt_writefile(file, original);
id = 'Vantrel:ChangeLength:';
refusals = {
    'no input',            @() ChangeLength(),                          'BadNInput',    '2 or 3 inputs required.'
    'one input',           @() ChangeLength(file),                      'BadNInput',    '2 or 3 inputs required.'
    'four inputs',         @() ChangeLength(file, 1, 's', 's'),         'BadNInput',    '2 or 3 inputs required.'
    'three outputs',       @() threeOutputs(file, 1),                   'BadNOutput',   '2 outputs allowed.'
    'a numeric name',      @() ChangeLength(5, 1),                      'BadTypeInput1', 'File name must be a non-empty string.'
    'an empty name',       @() ChangeLength('', 1),                     'BadTypeInput1', 'File name must be a non-empty string.'
    'empty name first',    @() ChangeLength('', 'x'),                   'BadTypeInput1', 'File name must be a non-empty string.'
    'logical Bytes',       @() ChangeLength(file, true),                'BadTypeInput2', '[Bytes] must be a numerical scalar.'
    'char Bytes',          @() ChangeLength(file, 'a'),                 'BadTypeInput2', '[Bytes] must be a numerical scalar.'
    '1x2 Bytes',           @() ChangeLength(file, [1 2]),               'BadTypeInput2', '[Bytes] must be a numerical scalar.'
    'empty Bytes',         @() ChangeLength(file, []),                  'BadTypeInput2', '[Bytes] must be a numerical scalar.'
    'cell Bytes',          @() ChangeLength(file, {1}),                 'BadTypeInput2', '[Bytes] must be a numerical scalar.'
    'empty numeric Mode',  @() ChangeLength(file, 1, []),               'BadTypeInput3', '3rd input [Mode] must be a string.'
    'numeric Mode',        @() ChangeLength(file, 1, 1),                'BadTypeInput3', '3rd input [Mode] must be a string.'
    'Mode x',              @() ChangeLength(file, 1, 'x'),              'UnknownStringInput3', 'Input [Mode] must be ''set'' or ''move''.'
    'Mode with a blank',   @() ChangeLength(file, 1, ' set'),           'UnknownStringInput3', 'Input [Mode] must be ''set'' or ''move''.'
    'Mode outside ASCII',  @() ChangeLength(file, 1, [vt_text(371) 'et']), 'UnknownStringInput3', 'Input [Mode] must be ''set'' or ''move''.'
    };
for k = 1:size(refusals, 1)
    [label, fn, mnemonic, message] = refusals{k, :};
    vt_error(fn, [id mnemonic], ['*** ChangeLength[mex]: ' message], label);
    vt_equal(vt_tree(folder), {'data.bin', original}, [label ': the file is unchanged']);
end

% ---- outputs as asked for
vt_writefile(file, original);
status = ChangeLength(file, 4);
vt_equal(status, 0, 'one output: status');
ChangeLength(file, 2, 'move');
vt_equal(vt_tree(folder), {'data.bin', resized('0123', 6)}, 'no output: the file changed');
status = ChangeLength(fullfile(folder, 'missing.bin'), 4);
vt_equal(status, -2, 'one output: a failure is no error');
vt_equal(vt_tree(folder), {'data.bin', resized('0123', 6)}, 'a missing file creates nothing');

% ---- the Failed error without outputs
failed = [id 'Failed'];
head = '*** ChangeLength[mex]: Cannot resize file: ';
missing = fullfile(folder, 'missing.bin');
vt_error(@() ChangeLength(missing, 1), failed, ...
    sprintf('%sFile not found.\n    File: %s', head, missing), 'Failed for a missing file');
vt_writefile(file, original);
vt_error(@() ChangeLength(file, -20, 'move'), failed, ...
    sprintf('%sFile length must be positive.\n    File: %s', head, file), 'Failed for -20 bytes');
vt_equal(vt_tree(folder), {'data.bin', original}, 'the file is unchanged after Failed');

% ---- a name holding char(0) names no file, though its prefix does
vt_writefile(file, original);
[status, text] = ChangeLength([file char(0) '.bak'], 0);
vt_equal(status, -2, 'char(0) in the name: status');
vt_equal(text, statusText(-2), 'char(0) in the name: text');
vt_error(@() ChangeLength([file char(0)], 0), failed, ...
    sprintf('%sFile not found.\n    File: %s', head, file), 'char(0) in the name: Failed');
vt_equal(vt_tree(folder), {'data.bin', original}, 'char(0) in the name: the prefix is unchanged');

% ---- a name whose bytes are not UTF-8 (Octave on POSIX): the file is reached
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~ispc()
    latin = vt_latin1name(folder, 'caf');
    vt_writefile(latin, original);
    [status, text] = ChangeLength(latin, 4);
    vt_equal(status, 0, 'a Latin-1 name: status');
    [found, contents] = vt_contents(latin);
    vt_check(found && strcmp(contents, '0123'), 'a Latin-1 name: the file is cut to 4 bytes');
    unlink(latin);
    [status, text] = ChangeLength(latin, 4);
    vt_equal(status, -2, 'a missing Latin-1 name: status');
    % Messages show the stray byte as U+FFFD, in UTF-8.
    vt_error(@() ChangeLength(latin, 4), failed, sprintf('%sFile not found.\n    File: %s', ...
        head, [folder '/caf' char([239 191 189]) '.txt']), 'a missing Latin-1 name: Failed');
else
    vt_skip('Octave on POSIX only: names there are bytes', 'a name that is not UTF-8');
end

% ---- a FIFO or a device is not opened for writing (POSIX)
if ~ispc() && exist('mkfifo') ~= 0 %#ok<EXIST>
    fifo = [folder '/pipe'];
    mkfifo(fifo, 420);
    [status, text] = ChangeLength(fifo, 0);
    vt_equal(status, -5, 'a FIFO: status');
    vt_equal(text, statusText(-5), 'a FIFO: text');
    unlink(fifo);
    if ~isempty(dir('/dev/null'))
        vt_equal(ChangeLength('/dev/null', 0), -5, 'a device');
    end
else
    vt_skip('no FIFOs here', 'a FIFO or a device');
end

% ---- a missing file, a folder
sub = fullfile(folder, 'sub');
mkdir(sub);
vt_writefile(fullfile(sub, 'inside.txt'), 'kept');
delete(file);
after = {'sub', '<folder>'; 'sub/inside.txt', 'kept'};
for m = 1:2
    [status, text] = ChangeLength(fullfile(folder, 'missing.bin'), 5, modes{m});
    vt_equal(status, -2, ['a missing file in ' modes{m} ' mode']);
    vt_equal(text, statusText(-2), 'the text of a missing file');
    [status, text] = ChangeLength(fullfile(folder, 'none', 'x.bin'), 5, modes{m});
    vt_equal(status, -2, ['a file in a missing folder in ' modes{m} ' mode']);
    [status, text] = ChangeLength(sub, 0, modes{m});
    vt_equal(status, -1, ['a folder in ' modes{m} ' mode']);
    vt_equal(text, statusText(-1), 'the text of a folder');
    vt_equal(vt_tree(folder), after, 'nothing made, the folder kept');
end
vt_rmtree(sub);

% ---- a read-only file
vt_writefile(file, original);
if ~vt_setwritable(file, false)
    vt_skip('no chmod to make a file read-only here', 'a read-only file gives -5');
elseif ispc() && opensForWriting(file)
    % POSIX hosts refuse it to every user, the super-user too.
    vt_skip('a read-only file opens for writing here (the tests run as root)', ...
        'a read-only file gives -5');
else
    [status, text] = ChangeLength(file, 0);
    vt_equal(status, -5, 'a read-only file gives -5');
    vt_equal(text, statusText(-5), 'the text of a read-only file');
    vt_equal(vt_tree(folder), {'data.bin', original}, 'a read-only file is unchanged');
end
vt_setwritable(file, true);

vt_skip('Octave cannot open a file with share mode 0, and POSIX has no mandatory sharing', ...
    'a file held open by another handle gives -5');

% ---- a full disk: -3 and the file as it was; a growth that fits is allocated
small = [folder '/small'];
mkdir(small);
mounted = ~ispc() && system(sprintf('mount -t tmpfs -o size=256k tmpfs %s 2>/dev/null', small)) == 0;
if mounted
    inSmall = [small '/data.bin'];
    vt_writefile(inSmall, original);
    [status, text] = ChangeLength(inSmall, 2^20);
    vt_equal(status, -3, 'a full disk: status');
    vt_equal(text, statusText(-3), 'a full disk: text');
    [~, contents] = vt_contents(inSmall);
    vt_equal(contents, original, 'a full disk: the file is as it was');
    vt_equal(ChangeLength(inSmall, 65536), 0, 'a growth that fits');
    [~, blocks] = system(['stat -c %b ' inSmall]);
    vt_check(str2double(blocks) * 512 >= 65536, 'a growth that fits is allocated, not sparse');
    system(['umount -l ' small]);
else
    vt_skip('no tmpfs can be mounted here (not the super-user, or no such file system)', ...
        'a full disk gives -3');
end
rmdir(small);

% ---- a length the file system cannot hold
vt_writefile(file, original);
[status, text] = ChangeLength(file, 2^62);
if status == 0
    info = dir(file);
    vt_equal(info.bytes, 2^62, 'a file system that holds 2^62 bytes made the file that long');
    ChangeLength(file, 10);
    vt_skip('the file system here holds a file of 2^62 bytes', 'a length it cannot hold gives -3');
else
    vt_equal(status, -3, 'a length the file system cannot hold gives -3');
    vt_equal(text, statusText(-3), 'the text of -3');
    vt_equal(vt_tree(folder), {'data.bin', original}, 'unchanged after a length it cannot hold');
    vt_error(@() ChangeLength(file, 2^62 - 10, 'm'), failed, ...
        sprintf('%sNo space on device.\n    File: %s', head, file), 'Failed for a length it cannot hold');
    vt_equal(vt_tree(folder), {'data.bin', original}, 'unchanged after the Failed error');
end
delete(file);

% ---- names outside ASCII
names = {vt_text([955 972 947 959 962 46 98 105 110]), ...   % Greek
         vt_text([25991 20214 46 98 105 110]), ...           % CJK
         vt_text([119070 46 98 105 110])};                   % beyond the BMP
for k = 1:numel(names)
    named = fullfile(folder, names{k});
    vt_writefile(named, original);
    [status, text] = ChangeLength(named, 3, 'set');
    vt_equal(status, 0, sprintf('name %d outside ASCII: status', k));
    vt_equal(vt_tree(folder), {names{k}, '012'}, sprintf('name %d outside ASCII: the file', k));
    ChangeLength(named, -1, 'move');
    vt_equal(vt_tree(folder), {names{k}, '01'}, sprintf('name %d outside ASCII: moved', k));
    delete(named);
    missingNamed = fullfile(folder, ['missing ' names{k}]);
    vt_error(@() ChangeLength(missingNamed, 1), failed, ...
        sprintf('%sFile not found.\n    File: %s', head, missingNamed), ...
        sprintf('name %d outside ASCII in the Failed message', k));
end
end

function threeOutputs(varargin)
[a, b, c] = ChangeLength(varargin{:}); %#ok<ASGLU>
end

function text = statusText(status)
switch status
    case 0
        text = '';
    case -1
        text = 'Given path is a directory, or file is read-only.';
    case -2
        text = 'File not found.';
    case -3
        text = 'No space on device.';
    case -4
        text = 'File length must be positive.';
    otherwise
        text = 'File is write protected or in use.';
end
end

function out = resized(text, len)
% text cut or extended with zero bytes to len
out = reshape([text(1:min(len, numel(text))), char(zeros(1, max(0, len - numel(text))))], 1, []);
end

function ok = opensForWriting(name)
fid = fopen(name, 'r+');
ok = fid >= 0;
if ok
    fclose(fid);
end
end
