function test_filefaults()
% The file functions in this host on file systems that misbehave: a full
% disk, a read-only mount, FIFOs with and without a reader, dangling links
% and a move from a tmpfs to the work disk. Every case reads the disk
% afterwards. The small file systems are tmpfs mounts of the test's own,
% which only root may make: elsewhere those cases are skipped with the
% reason. POSIX systems only.
if ispc() || ~exist('OCTAVE_VERSION', 'builtin')
    vt_skip('FIFOs, links and tmpfs mounts are made here with Octave on POSIX systems', ...
        'file faults');
    return;
end
names = {'ChangeLength', 'MoveEntry', 'StampRead', 'StampWrite'};
for k = 1:numel(names)
    if ~vt_check(exist(names{k}) == 3, [names{k} ' is compiled']) %#ok<EXIST>
        return;
    end
end
[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>

fifoCases(folder);
linkCases(folder);

[~, uid] = system('id -u');
if ~strcmp(strtrim(uid), '0')
    vt_skip('not root: no file system of the test''s own can be mounted', 'a full disk');
    vt_skip('not root: no file system of the test''s own can be mounted', 'a read-only mount');
    vt_skip('not root: no file system of the test''s own can be mounted', 'a move from a tmpfs');
    return;
end
fullDiskCases(folder);
readOnlyCases(folder);
crossDeviceCases(folder);
end

% ---- FIFOs: never opened for writing, so a reader is not disturbed

function fifoCases(folder)
fifo = fullfile(folder, 'pipe');
% Writable, so that nothing but its kind keeps a function from opening it.
[err, msg] = system(sprintf('mkfifo -m 666 "%s" 2>&1', fifo));
if ~vt_check(err == 0, ['mkfifo: ' msg])
    return;
end
marker = fullfile(folder, 'ended');
for withReader = [false true]
    if withReader
        where = 'a FIFO with a reader';
        % cat waits in its open until a writer comes and ends at the EOF
        % when the writer leaves; the marker says that it ended.
        system(sprintf('(cat "%s" >/dev/null 2>&1; echo > "%s") >/dev/null 2>&1 &', ...
            fifo, marker));
        pause(0.3);
    else
        where = 'a FIFO without a reader';
    end
    [status, text] = ChangeLength(fifo, 0);
    vt_equal(status, -5, [where ': ChangeLength set']);
    vt_equal(text, 'File is write protected or in use.', [where ': its text']);
    vt_equal(ChangeLength(fifo, 3, 'move'), -5, [where ': ChangeLength move']);
    vt_error(@() StampWrite(fifo, 'w', [2021 1 15 12 0 0], 'u'), ...
        'Vantrel:StampWrite:MissingFile', ...
        ['*** StampWrite[mex]: File is missing or write protected: ' fifo], ...
        [where ': StampWrite']);
    vt_equal(size(StampRead(fifo, 'u', 'w')), [1 6], [where ': StampRead reads its time']);
    [info, err] = lstat(fifo);
    vt_check(err == 0 && S_ISFIFO(info.mode), [where ': still a FIFO']);
    if withReader
        pause(0.3);  % time for a reader that saw the EOF to end
        vt_check(~exist(marker, 'file'), [where ': the reader''s stream has not ended']);
        % A writer that never waits (read-write opens of a FIFO do not)
        % ends the reader now, if it still waits.
        system(sprintf('exec 3<>"%s"', fifo));
        for k = 1:50
            if exist(marker, 'file')
                break;
            end
            pause(0.1);
        end
        unlink(marker);
    end
end
unlink(fifo);
end

% ---- dangling links: followed, nothing found, nothing made

function linkCases(folder)
link = fullfile(folder, 'dangling');
[err, msg] = symlink('nowhere.bin', link);
if ~vt_check(err == 0, ['symlink: ' msg])
    return;
end
vt_equal(ChangeLength(link, 4), -5, 'a dangling link: ChangeLength');
vt_error(@() StampRead(link), 'Vantrel:StampRead:MissFile', ...
    ['*** StampRead[mex]: File or folder is not existing: ' link], 'a dangling link: StampRead');
vt_error(@() StampWrite(link, 'w', [2021 1 15 12 0 0], 'u'), 'Vantrel:StampWrite:MissingFile', ...
    ['*** StampWrite[mex]: File is missing or write protected: ' link], ...
    'a dangling link: StampWrite');
vt_equal(vt_tree(folder), {'dangling', '<link>nowhere.bin'}, 'a dangling link: its target not made');
unlink(link);
end

% ---- a full disk

function fullDiskCases(folder)
[full, done] = mountTmpfs(folder, 'full', 'size=256k'); %#ok<ASGLU>
if isempty(full)
    return;
end
data = fullfile(full, 'data.bin');
vt_writefile(data, '0123456789');
local = fullfile(folder, 'big.bin');
big = char(mod(0:99999, 26) + 97);
vt_writefile(local, big);
% dd ends at the first write the disk refuses.
system(sprintf('dd if=/dev/zero of="%s" bs=4k >/dev/null 2>&1', fullfile(full, 'filler')));
expected = {'data.bin', '0123456789'; 'filler', fileText(fullfile(full, 'filler'))};

[status, text] = ChangeLength(data, 2^20);
vt_equal(status, -3, 'a full disk: growing by 1 MiB');
vt_equal(text, 'No space on device.', 'a full disk: its text');
vt_equal(ChangeLength(data, 65536, 'move'), -3, 'a full disk: moving the end by 64 KiB');
vt_equal(vt_tree(full), expected, 'a full disk: the file keeps its length and contents');
vt_error(@() ChangeLength(data, 2^20), 'Vantrel:ChangeLength:Failed', ...
    sprintf('*** ChangeLength[mex]: Cannot resize file: No space on device.\n    File: %s', data), ...
    'a full disk: the Failed error');

vt_equal(MoveEntry(local, fullfile(full, 'big.bin')), -4, 'a full disk: a move onto it');
vt_equal(fileText(local), big, 'a full disk: the source of the move is whole');
vt_equal(vt_tree(full), expected, 'a full disk: no partial copy left');

vt_equal(ChangeLength(data, 4), 0, 'a full disk: cutting');
vt_equal(fileText(data), '0123', 'a full disk: the file cut');
delete(local);
end

% ---- a read-only mount

function readOnlyCases(folder)
[ro, done] = mountTmpfs(folder, 'ro', 'size=256k'); %#ok<ASGLU>
if isempty(ro)
    return;
end
a = fullfile(ro, 'a.txt');
vt_writefile(a, 'first');
vt_writefile(fullfile(ro, 'b.txt'), 'second');
sub = fullfile(ro, 'sub');
mkdir(sub);
if ~vt_check(system(sprintf('mount -o remount,ro "%s"', ro)) == 0, 'remount read-only')
    return;
end
before = vt_tree(ro);
subTime = StampRead(sub, 'n', 'w');
vt_equal(ChangeLength(a, 0), -5, 'a read-only mount: ChangeLength');
vt_error(@() StampWrite(a, 'w', [2021 1 15 12 0 0], 'u'), 'Vantrel:StampWrite:MissingFile', ...
    ['*** StampWrite[mex]: File is missing or write protected: ' a], 'a read-only mount: StampWrite');
% A folder whose times cannot be set does not open for writing, as on
% Windows.
vt_error(@() StampWrite(sub, 'w', [2021 1 15 12 0 0], 'u'), 'Vantrel:StampWrite:MissingFile', ...
    ['*** StampWrite[mex]: File is missing or write protected: ' sub], ...
    'a read-only mount: StampWrite of a folder');
vt_equal(StampRead(sub, 'n', 'w'), subTime, 'a read-only mount: the folder keeps its time');
vt_equal(MoveEntry(a, fullfile(ro, 'c.txt')), -4, 'a read-only mount: a rename');
vt_equal(MoveEntry(a, fullfile(ro, 'b.txt'), 'f'), -3, 'a read-only mount: a forced rename');
vt_equal(MoveEntry(a, fullfile(folder, 'a.txt')), -4, 'a read-only mount: a move out');
vt_equal(vt_tree(ro), before, 'a read-only mount: nothing changed');
vt_check(~exist(fullfile(folder, 'a.txt'), 'file'), 'a read-only mount: no copy left outside');
end

% ---- a move from a tmpfs to the work disk

function crossDeviceCases(folder)
[there, done] = mountTmpfs(folder, 'tmp', 'size=8m'); %#ok<ASGLU>
if isempty(there)
    return;
end
big = char(mod(0:(2^20 + 6), 26) + 97);
vt_writefile(fullfile(there, 'big.bin'), big);
mkdir(fullfile(there, 'sub'));
vt_writefile(fullfile(there, 'sub', 'inner.txt'), 'inner');
here = fullfile(folder, 'here');
mkdir(here);
vt_equal(MoveEntry(fullfile(there, 'big.bin'), fullfile(here, 'big.bin')), 1, ...
    'from a tmpfs: a file moves');
vt_equal(fileText(fullfile(here, 'big.bin')), big, 'from a tmpfs: its contents arrive whole');
vt_equal(MoveEntry(fullfile(there, 'sub'), fullfile(here, 'sub')), -4, ...
    'from a tmpfs: a folder does not move');
vt_equal(vt_tree(there), {'sub', '<folder>'; 'sub/inner.txt', 'inner'}, ...
    'from a tmpfs: the source side afterwards');
vt_equal(vt_tree(here), {'big.bin', big}, 'from a tmpfs: the work disk afterwards');
end

% ---- helpers

% A tmpfs of `options` on a new folder `leaf` in `folder`; done unmounts it
% when cleared. An empty name, with a skip, when the mount is refused.
function [where, done] = mountTmpfs(folder, leaf, options)
where = fullfile(folder, leaf);
done = [];
mkdir(where);
[status, out] = system(sprintf('mount -t tmpfs -o %s tmpfs "%s" 2>&1', options, where));
if status ~= 0
    vt_skip(['mount refused: ' strtrim(out)], ['a tmpfs for ' leaf]);
    where = '';
    return;
end
done = onCleanup(@() system(sprintf('umount -l "%s"', where)));
end

function text = fileText(name)
fid = fopen(name, 'r');
text = reshape(char(fread(fid, Inf, 'uint8=>char')), 1, []);
fclose(fid);
end
