function test_StampWrite()
% StampWrite in this host: the errors in their order, the date vector's
% rules and shapes, round trips with StampRead, only the chosen time
% changing, the zone rules, folders and names beyond ASCII.
id = 'Vantrel:StampWrite:';
head = '*** StampWrite[mex]: ';
invalid = 'Time to FILETIME failed. Invalid date?';
[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>
file = fullfile(folder, 'f.txt');
vt_writefile(file, 'stamp');
vec = [2021 6 15 8 5 30];
missing = fullfile(folder, 'none.txt');

% ---- the checks, in their order
vt_error(@() StampWrite(file, 'w'), [id 'BadNInput'], [head '3 or 4 inputs required.'], 'two inputs');
vt_error(@() StampWrite(file, 'w', vec, 'u', 'u'), [id 'BadNInput'], ...
    [head '3 or 4 inputs required.'], 'five inputs');
vt_error(@() StampWrite(5, 'w', vec, 5), [id 'BadType'], [head '4th input [Type] must be a string.'], ...
    'with four inputs the type first: a number');
vt_error(@() StampWrite(file, 'w', vec, ''), [id 'BadType'], ...
    [head '4th input [Type] must be a string.'], 'an empty type is refused');
vt_error(@() StampWrite(5, 5, 5, 'x'), [id 'BadInput4'], [head 'Unknown time type.'], ...
    'an unknown type before the name');
vt_error(@() StampWrite(5, 'w', vec), [id 'BadName'], [head '1st input must be the file name.'], ...
    'numeric name');
vt_error(@() StampWrite(file, 5, vec), [id 'BadTimeSpec'], [head '2nd input is no time specifier.'], ...
    'numeric time specifier');
vt_error(@() StampWrite(missing, '', vec), [id 'BadTimeSpec'], ...
    [head '2nd input is no time specifier.'], 'an empty time specifier, before any open');
vt_error(@() StampWrite(file, 'w', uint64(1)), [id 'BadDateVector'], ...
    [head '3rd input must be a date vector.'], 'three inputs are Local: uint64 is refused');
vt_error(@() StampWrite(file, 'w', [2021 6 15 8 5], 'u'), [id 'BadDateVector'], ...
    [head '3rd input must be a date vector.'], 'five elements');
vt_error(@() StampWrite(file, 'w', single(vec), 'u'), [id 'BadDateVector'], ...
    [head '3rd input must be a date vector.'], 'a single array');
vt_error(@() StampWrite(file, 'w', 5, 'n'), [id 'BadDateNumber'], ...
    [head '3rd input must be a scalar UINT64.'], 'Native: a double scalar');
vt_error(@() StampWrite(file, 'w', uint64([1 2]), 'n'), [id 'BadDateNumber'], ...
    [head '3rd input must be a scalar UINT64.'], 'Native: two uint64');
vt_error(@() StampWrite(file, 'w', uint64([]), 'n'), [id 'BadDateNumber'], ...
    [head '3rd input must be a scalar UINT64.'], 'Native: an empty uint64');
vt_error(@() oneOutput(missing, 'w', vec), [id 'BadNOutput'], [head 'No outputs allowed.'], ...
    'an output, asked before any open');
vt_error(@() StampWrite(missing, 'x', vec), [id 'MissingFile'], ...
    [head 'File is missing or write protected: ' missing], 'the open before the specifier''s letter');
vt_error(@() StampWrite('', 'w', vec), [id 'MissingFile'], ...
    [head 'File is missing or write protected: '], 'an empty name');
% A read-only file is refused as on Windows, the super-user included.
locked = fullfile(folder, 'locked.txt');
vt_writefile(locked, 'stamp');
if vt_setwritable(locked, false)
    kept = StampRead(locked, 'n');
    vt_error(@() StampWrite(locked, 'w', uint64(125911584000000000), 'n'), [id 'MissingFile'], ...
        [head 'File is missing or write protected: ' locked], 'a read-only file');
    vt_equal(StampRead(locked, 'n'), kept, 'a read-only file keeps its times');
    vt_setwritable(locked, true);
else
    vt_skip('no chmod to make a file read-only here', 'a read-only file');
end
before = StampRead(file, 'n');
vt_error(@() StampWrite(file, 'x', [2021 13 1 0 0 0], 'u'), [id 'BadUTC_Sys2FileTime'], ...
    [head invalid], 'the conversion before the specifier''s letter');
vt_error(@() StampWrite(file, 'x', vec, 'u'), [id 'BadTimeSpec'], [head 'Bad TimeSpec!'], ...
    'the specifier''s letter, judged last');
vt_equal(StampRead(file, 'n'), before, 'refused calls leave the file''s times');

% ---- the date vector
StampWrite(file, 'w', [2021.9 6.7 15.2 8 5 30.25], 'u');
vt_equal(StampRead(file, 'u', 'w'), [2021 6 15 8 5 30.25], 'truncation toward zero');
shapes = {
    'a column', [2021 6 15 8 5 30.25]'
    '2 by 3', reshape([2021 6 15 8 5 30.25], 2, 3)
    '1 by 1 by 6', reshape([2021 6 15 8 5 30.25], 1, 1, 6)
    'complex', complex([2021 6 15 8 5 30.25], [1 2 3 4 5 6])
    'sparse', sparse([2021 6 15 8 5 30.25])
    };
for k = 1:size(shapes, 1)
    StampWrite(file, 'w', [2000 1 1 0 0 0], 'u');
    StampWrite(file, 'w', shapes{k, 2}, 'u');
    vt_equal(StampRead(file, 'u', 'w'), [2021 6 15 8 5 30.25], ['a date vector as ' shapes{k, 1}]);
end
StampWrite(file, 'w', sparse([2021 6 15 0 0 30.25]), 'u');
vt_equal(StampRead(file, 'u', 'w'), [2021 6 15 0 0 30.25], 'a sparse vector with zeros');
StampWrite(file, 'w', [2021 6 15 8 5 45.12], 'u');
vt_equal(StampRead(file, 'u', 'w'), [2021 6 15 8 5 45.12], '45.12 s give 120 ms');
StampWrite(file, 'w', [2021 + 65536, 6, 15, 8, 5, 30], 'u');
vt_equal(StampRead(file, 'u', 'w'), [2021 6 15 8 5 30], 'the low 16 bits of the year');
before = StampRead(file, 'n');
bad = {
    '59.9996 s (1000 ms, no carry)', [2021 6 15 8 5 59.9996]
    'month -1 (65535)', [2021 -1 15 8 5 30]
    'month 13', [2021 13 15 8 5 30]
    '31 June', [2021 6 31 8 5 30]
    'NaN year', [NaN 6 15 8 5 30]
    'NaN seconds', [2021 6 15 8 5 NaN]
    'infinite minute', [2021 6 15 8 Inf 30]
    'year 1e10', [1e10 6 15 8 5 30]
    };
for k = 1:size(bad, 1)
    vt_error(@() StampWrite(file, 'w', bad{k, 2}, 'u'), [id 'BadUTC_Sys2FileTime'], ...
        [head invalid], ['refused: ' bad{k, 1}]);
end
vt_error(@() StampWrite(file, 'w', [2021 6 15 8 5 59.9996]), [id 'BadLocal_UTC2SysTime'], ...
    [head 'Specific SYSTEMTIME to UTC failed. Invalid date?'], 'refused in Local');
vt_error(@() StampWrite(file, 'w', [2021 6 15 8 5 59.9996], 'w'), [id 'BadWin_Sys2FileTime'], ...
    [head invalid], 'refused in Win');
vt_equal(StampRead(file, 'n'), before, 'refused dates leave the file''s times');

% ---- round trips, and only the chosen time changes
StampWrite(file, 'a', uint64(132708240001234567), 'n');
StampWrite(file, 'w', uint64(132551856007654321), 'n');
raw = StampRead(file, 'n');
vt_equal(raw.Access, uint64(132708240001234567), 'a raw access time, to the 100 ns');
vt_equal(raw.Write, uint64(132551856007654321), 'a raw write time, to the 100 ns');
a = StampRead(file, 'u', 'a');
w = StampRead(file, 'u', 'w');
StampWrite(file, 'a', uint64(125911584000000000), 'n');
StampWrite(file, 'w', uint64(125911584000000000), 'n');
StampWrite(file, 'a', raw.Access, 'n');
StampWrite(file, 'w', raw.Write, 'n');
vt_equal(StampRead(file, 'n'), raw, 'a Native round trip restores the times bit for bit');
StampWrite(file, 'a', a, 'u');
StampWrite(file, 'w', w, 'u');
after = StampRead(file, 'n');
vt_equal(after.Access, uint64(132708240001230000), 'a UTC round trip: the access time to the ms');
vt_equal(after.Write, uint64(132551856007650000), 'a UTC round trip: the write time to the ms');
vt_equal(after.Creation, raw.Creation, 'the creation time stays');
StampWrite(file, 'Access', [2001 2 3 4 5 6], 'UTC');
current = StampRead(file, 'n');
vt_equal([current.Creation current.Write], [raw.Creation after.Write], 'setting the access time alone');
StampWrite(file, 'WRITE', [2001 2 3 4 5 7], 'utc');
vt_equal(StampRead(file, 'n', 'a'), current.Access, 'setting the write time alone');
vt_equal(StampRead(file, 'u', 'w'), [2001 2 3 4 5 7], '''WRITE'' picks the write time');
if ispc()
    vt_skip('Windows can set the creation time', 'the creation time on POSIX hosts');
elseif ismac()
    % Only macOS of the POSIX systems sets it, and reads it back.
    StampWrite(file, 'creation', [2001 2 3 4 5 6], 'u');
    vt_equal(StampRead(file, 'u', 'c'), [2001 2 3 4 5 6], 'macOS sets the creation time');
else
    before = StampRead(file, 'n');
    vt_error(@() StampWrite(file, 'creation', [2001 2 3 4 5 6], 'u'), [id 'SetTimeFailed'], ...
        [head 'Windows-API call StampWrite failed.'], 'POSIX cannot set the creation time');
    vt_equal(StampRead(file, 'n'), before, 'the refused creation time leaves all three');
end

% ---- the zone: the offset of now against that of the date
oldZone = getenv('TZ');
restoreZone = onCleanup(@() vt_setzone(oldZone)); %#ok<NASGU>
setenv('TZ', 'Europe/Berlin');
[status, nowText] = system('TZ=Europe/Berlin date +%z');
nowHours = str2double(strtrim(nowText)) / 100;
if status ~= 0 || ~any(nowHours == [1 2])
    vt_skip('date cannot tell the offset of now in Berlin', 'Win against Local');
else
    StampWrite(file, 'w', [2021 1 15 13 0 0], 'Local');
    vt_equal(StampRead(file, 'u', 'w'), [2021 1 15 12 0 0], 'Local: a winter date in winter time');
    StampWrite(file, 'w', [2021 7 15 14 0 0]);
    vt_equal(StampRead(file, 'u', 'w'), [2021 7 15 12 0 0], 'Local: a summer date in summer time');
    StampWrite(file, 'w', [2021 1 15 13 0 0], 'Win');
    vt_equal(StampRead(file, 'u', 'w'), [2021 1 15 13 - nowHours 0 0], 'Win: the offset of now');
    StampWrite(file, 'w', [2021 7 15 14 0 0], 'w');
    vt_equal(StampRead(file, 'u', 'w'), [2021 7 15 14 - nowHours 0 0], 'Win: the offset of now');
    StampWrite(file, 'w', [2019 3 31 2 30 0], 'l');
    vt_equal(StampRead(file, 'u', 'w'), [2019 3 31 0 30 0], 'a skipped local time is summer time');
    StampWrite(file, 'w', [2019 10 27 2 30 0], 'l');
    vt_equal(StampRead(file, 'u', 'w'), [2019 10 27 0 30 0], 'a repeated local time is summer time');
end
vt_setzone(oldZone);

% ---- folders and names beyond ASCII
sub = fullfile(folder, 'sub');
mkdir(sub);
StampWrite(sub, 'w', [2002 3 4 5 6 7.25], 'u');
StampWrite(sub, 'a', uint64(125911584000000009), 'n');
vt_equal(StampRead(sub, 'u', 'w'), [2002 3 4 5 6 7.25], 'a folder''s write time');
vt_equal(StampRead(sub, 'n', 'a'), uint64(125911584000000009), 'a folder''s access time');
wide = fullfile(folder, [vt_text([955 20013 128512]) '.txt']);
vt_writefile(wide, 'stamp');
StampWrite(wide, 'w', [2003 4 5 6 7 8.125], 'u');
vt_equal(StampRead(wide, 'u', 'w'), [2003 4 5 6 7 8.125], 'a name with Greek, CJK and U+1F600');
% ---- a name whose bytes are not UTF-8 (Octave on POSIX): the file is reached
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~ispc()
    latin = vt_latin1name(folder, 'caf');
    vt_writefile(latin, 'stamp');
    StampWrite(latin, 'w', [2004 5 6 7 8 9.5], 'u');
    vt_equal(StampRead(latin, 'u', 'w'), [2004 5 6 7 8 9.5], 'a Latin-1 name: its time is set');
    unlink(latin);
    vt_error(@() StampWrite(latin, 'w', vec), [id 'MissingFile'], ...
        [head 'File is missing or write protected: ' folder '/caf' char([239 191 189]) '.txt'], ...
        'a missing Latin-1 name');
else
    vt_skip('Octave on POSIX only: names there are bytes', 'a name that is not UTF-8');
end

% ---- a FIFO or a device is not opened for writing (POSIX)
if ~ispc() && exist('mkfifo') ~= 0 %#ok<EXIST>
    fifo = [folder '/pipe'];
    mkfifo(fifo, 420);
    vt_error(@() StampWrite(fifo, 'w', vec), [id 'MissingFile'], ...
        [head 'File is missing or write protected: ' fifo], 'a FIFO');
    unlink(fifo);
    before = StampRead('/dev/null', 'n');
    vt_error(@() StampWrite('/dev/null', 'w', vec), [id 'MissingFile'], ...
        [head 'File is missing or write protected: /dev/null'], 'a device');
    vt_equal(StampRead('/dev/null', 'n'), before, 'a device: its times are unchanged');
else
    vt_skip('no FIFOs here', 'a FIFO or a device');
end

% ---- a time that the file system cannot hold is refused (ext4 clamps it)
[status, kind] = system(['stat -f -c %T ' folder]);
if ~ispc() && status == 0 && strncmp(kind, 'ext', 3)
    before = StampRead(file, 'n');
    vt_error(@() StampWrite(file, 'w', [1601 1 1 0 0 1], 'u'), [id 'SetTimeFailed'], ...
        [head 'Windows-API call StampWrite failed.'], 'ext4: 1601 is before its range');
    vt_error(@() StampWrite(file, 'a', [2500 1 1 0 0 0], 'u'), [id 'SetTimeFailed'], ...
        [head 'Windows-API call StampWrite failed.'], 'ext4: 2500 is after its range');
    vt_equal(StampRead(file, 'n'), before, 'ext4: the refused times leave the file''s times');
    StampWrite(file, 'w', [1901 12 13 20 45 52], 'u');
    vt_equal(StampRead(file, 'u', 'w'), [1901 12 13 20 45 52], 'ext4: its first time is held');
else
    vt_skip('the temporary folder is on no ext file system here', 'a time beyond ext4''s range');
end

% ---- 0 and all ones are no times to set: the update would keep the time
before = StampRead(file, 'n');
special = [head 'The FILETIMEs 0 and 0xFFFFFFFFFFFFFFFF cannot be set.'];
vt_error(@() StampWrite(file, 'w', uint64(0), 'n'), [id 'SetTimeFailed'], special, 'raw 0');
vt_error(@() StampWrite(file, 'a', intmax('uint64'), 'n'), [id 'SetTimeFailed'], special, ...
    'raw all ones');
vt_error(@() StampWrite(file, 'w', [1601 1 1 0 0 0], 'u'), [id 'SetTimeFailed'], special, ...
    '1601-01-01 00:00 UTC');
vt_equal(StampRead(file, 'n'), before, 'the special times leave the file''s times');

vt_error(@() StampWrite([file char(0) '.bak'], 'w', uint64(125911584000000000), 'n'), ...
    [id 'MissingFile'], [head 'File is missing or write protected: ' file], ...
    'a name holding char(0) names no file');
vt_equal(StampRead(file, 'n'), before, 'char(0) in the name: the prefix''s times are unchanged');
wideMissing = fullfile(folder, [vt_text([955 20013 128512]) '-none.txt']);
vt_error(@() StampWrite(wideMissing, 'w', vec), [id 'MissingFile'], ...
    [head 'File is missing or write protected: ' wideMissing], 'the missing name shows as itself');
end

function x = oneOutput(varargin)
x = StampWrite(varargin{:});
end
