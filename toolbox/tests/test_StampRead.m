function test_StampRead()
% StampRead in this host: the errors in their order, the struct and the
% single times in all four types against what the system reports, the key
% letters, the zone rules, folders and names beyond ASCII.
id = 'Vantrel:StampRead:';
head = '*** StampRead[mex]: ';
[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>
file = fullfile(folder, 'f.txt');
vt_writefile(file, 'stamp');
canTouch = ~ispc() && system('touch --version > /dev/null 2>&1') == 0;

% ---- the checks, in their order
vt_error(@() StampRead(), [id 'BadNInput'], [head '1 to 3 inputs required.'], 'no input');
vt_error(@() StampRead(file, 'u', 's', 's'), [id 'BadNInput'], [head '1 to 3 inputs required.'], ...
    'four inputs');
vt_error(@() StampRead(file, 5), [id 'BadTimeType'], ...
    [head '2nd input [TimeType] must be a string.'], 'numeric time type');
vt_error(@() StampRead(file, {'u'}), [id 'BadTimeType'], ...
    [head '2nd input [TimeType] must be a string.'], 'cell time type');
vt_error(@() StampRead(file, 'x'), [id 'BadTimeType'], [head '[TimeType] string not recognized.'], ...
    'time type x');
vt_error(@() StampRead(file, 'u', 5), [id 'BadFieldType'], ...
    [head '3rd input [FieldType] must be a string.'], 'numeric field selector');
vt_error(@() StampRead(file, 'u', 'x'), [id 'BadOutputType'], ...
    [head '[FieldType] string not recognized.'], 'field selector x');
vt_error(@() StampRead(5, 'x', 5), [id 'BadTimeType'], [head '[TimeType] string not recognized.'], ...
    'the time type is judged first');
vt_error(@() twoOutputs(file, 5), [id 'BadTimeType'], ...
    [head '2nd input [TimeType] must be a string.'], 'inputs before the number of outputs');
vt_error(@() twoOutputs(5, 'u'), [id 'BadNOutput'], [head '1 output allowed.'], ...
    'the number of outputs before the name');
vt_error(@() StampRead(5), [id 'BadFileName'], [head '1st input must be the file name.'], ...
    'numeric name');
missing = fullfile(folder, 'none.txt');
vt_error(@() StampRead(missing), [id 'MissFile'], ...
    [head 'File or folder is not existing: ' missing], 'missing file');
vt_error(@() StampRead(''), [id 'MissFile'], [head 'File or folder is not existing: '], ...
    'empty name');
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~ispc()
    % Bytes that are not UTF-8 reach the file; messages show them as U+FFFD.
    latin = vt_latin1name(folder, 'caf');
    vt_writefile(latin, 'stamp');
    vt_check(isstruct(StampRead(latin)), 'a Latin-1 name is read');
    unlink(latin);
    vt_error(@() StampRead(latin), [id 'MissFile'], [head 'File or folder is not existing: ' ...
        folder '/caf' char([239 191 189]) '.txt'], 'a missing Latin-1 name');
else
    vt_skip('Octave on POSIX only: names there are bytes', 'a name that is not UTF-8');
end
vt_error(@() StampRead([file char(0) '.bak']), [id 'MissFile'], ...
    [head 'File or folder is not existing: ' file], 'a name holding char(0) names no file');
% In Octave a char is a UTF-8 byte: the letter of lambda is its first byte.
vt_error(@() StampRead(file, vt_text(955)), [id 'BadTimeType'], [head '[TimeType] string not recognized.'], ...
    'a time type beyond ASCII');

% ---- outputs and letters
s = StampRead(file);
vt_check(isstruct(s) && isequal(size(s), [1 1]), 'the name alone gives a 1-by-1 struct');
vt_equal(fieldnames(s), {'Creation'; 'Access'; 'Write'}, 'the fields in their order');
vt_check(all(cellfun(@(f) isa(s.(f), 'double') && isequal(size(s.(f)), [1 6]), fieldnames(s))), ...
    'each field is a 1-by-6 double');
vt_equal(StampRead(file, ''), StampRead(file, 'l', 's'), 'an empty time type is Local');
vt_equal(StampRead(file, []), StampRead(file, 'l'), 'an empty numeric time type is Local');
vt_equal(StampRead(file, '', ''), StampRead(file, 'Local', 'Struct'), 'both empty: the Local struct');
vt_equal(StampRead(file, zeros(0, 3), {}), StampRead(file), 'empty arrays of any class');
raw = StampRead(file, 'n');
vt_check(all(cellfun(@(f) isa(raw.(f), 'uint64') && isscalar(raw.(f)), fieldnames(raw))), ...
    'Native gives three uint64 scalars');
vt_equal(StampRead(file, 'N', 'Creation'), raw.Creation, '''Creation'' picks the creation time');
vt_equal(StampRead(file, 'native', 'Access'), raw.Access, '''Access'' picks the access time');
vt_equal(StampRead(file, 'n', 'Write'), raw.Write, '''Write'' picks the write time');
vt_equal(StampRead(file, 'n', 'S'), raw, '''S'' picks the struct');

if ~canTouch
    vt_skip('needs touch and stat to set and read file times', 'times against the system');
    return;
end

% ---- known times, against the system's own account
setTimes(file, '2000-01-01 00:00:00 UTC', '2000-01-01 00:00:56.7800099 UTC');
vt_equal(StampRead(file, 'u', 'w'), [2000 1 1 0 0 780 / 1000.0 + 56], ...
    '56.780 s after 2000-01-01 in UTC, the ticks below the millisecond dropped');
vt_equal(StampRead(file, 'u', 'a'), [2000 1 1 0 0 0], '2000-01-01 in UTC');
vt_equal(StampRead(file, 'n', 'a'), uint64(125911584000000000), '2000-01-01 as a raw value');
[~, w] = systemTimes(file);
vt_equal(StampRead(file, 'n', 'w'), w, 'the raw write time is the system''s, to the 100 ns');
vt_equal(StampRead(file, 'U', 'W'), StampRead(file, 'utc', 'write'), 'letters in either case');

% ---- the zone: the offset of now against that of the date
oldZone = getenv('TZ');
restoreZone = onCleanup(@() vt_setzone(oldZone)); %#ok<NASGU>
setenv('TZ', 'Europe/Berlin');
setTimes(file, '2021-07-15 12:00 UTC', '2021-01-15 12:00 UTC');
[status, nowText] = system('TZ=Europe/Berlin date +%z');
nowHours = str2double(strtrim(nowText)) / 100;
vt_check(status == 0 && (nowHours == 1 || nowHours == 2), 'the offset of now in Berlin');
vt_equal(StampRead(file, 'l', 'w'), [2021 1 15 13 0 0], 'Local: winter time for a winter date');
vt_equal(StampRead(file, 'l', 'a'), [2021 7 15 14 0 0], 'Local: summer time for a summer date');
vt_equal(StampRead(file, 'w', 'w'), [2021 1 15 12 + nowHours 0 0], 'Win: the offset of now');
vt_equal(StampRead(file, 'w', 'a'), [2021 7 15 12 + nowHours 0 0], 'Win: the offset of now');
vt_equal(StampRead(file), struct('Creation', StampRead(file, 'l', 'c'), ...
    'Access', [2021 7 15 14 0 0], 'Write', [2021 1 15 13 0 0]), 'the default struct is Local');
setenv('TZ', 'UTC');
vt_equal(StampRead(file, 'l', 'w'), [2021 1 15 12 0 0], 'a changed TZ counts at once');

% ---- folders and names beyond ASCII
sub = fullfile(folder, 'sub');
mkdir(sub);
setTimes(sub, '2001-02-03 04:05:06.5 UTC', '2002-03-04 05:06:07.25 UTC');
vt_equal(StampRead(sub, 'u', 'a'), [2001 2 3 4 5 6.5], 'a folder''s access time');
vt_equal(StampRead(sub, 'u', 'w'), [2002 3 4 5 6 7.25], 'a folder''s write time');
wide = fullfile(folder, [vt_text([955 20013 128512]) '.txt']);
vt_writefile(wide, 'stamp');
setTimes(wide, '2001-02-03 04:05:06 UTC', '2003-04-05 06:07:08.125 UTC');
vt_equal(StampRead(wide, 'u', 'w'), [2003 4 5 6 7 8.125], 'a name with Greek, CJK and U+1F600');
[~, w] = systemTimes(wide);
vt_equal(StampRead(wide, 'n', 'w'), w, 'the raw time of that name');
wideMissing = fullfile(folder, [vt_text([955 20013 128512]) '-none.txt']);
vt_error(@() StampRead(wideMissing, 'u'), [id 'MissFile'], ...
    [head 'File or folder is not existing: ' wideMissing], 'the missing name shows as itself');
end

function twoOutputs(varargin)
[a, b] = StampRead(varargin{:}); %#ok<ASGLU>
end

% Sets the access and write times with touch (dates as touch -d reads them).
function setTimes(name, access, write)
q = @(s) ['''' s ''''];
if system(['touch -a -d ' q(access) ' ' q(name)]) ~= 0 || ...
        system(['touch -m -d ' q(write) ' ' q(name)]) ~= 0
    error('test_StampRead:touch', 'touch failed on %s', name);
end
end

% The access and write times as stat reports them, as raw values.
function [access, write] = systemTimes(name)
[status, text] = system(['stat -c ''%.9X %.9Y'' ''' name '''']);
if status ~= 0
    error('test_StampRead:stat', 'stat failed on %s', name);
end
parts = strsplit(strtrim(text), ' ');
access = ticksOf(parts{1});
write = ticksOf(parts{2});
end

function ticks = ticksOf(text)
% "seconds.nanoseconds" since 1970 as 100 ns ticks since 1601, exactly.
pieces = strsplit(text, '.');
ticks = (uint64(str2double(pieces{1})) + uint64(11644473600)) * uint64(10000000) + ...
    uint64(str2double(pieces{2}(1:7)));
end
