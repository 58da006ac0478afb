function Time = StampRead(FileName, TimeType, FieldType)
%STAMPREAD Creation, last-access and last-write time of a file or folder.
%   Time = StampRead(FileName)
%   Time = StampRead(FileName, TimeType)
%   Time = StampRead(FileName, TimeType, FieldType)
%
%   Reads the three time stamps of a file or folder with one open and one
%   query, and gives them as date vectors [year month day hour minute
%   seconds] in local time or UTC, or as the raw Windows file time.
%
%   Inputs:
%     FileName   Name of a file or folder, char array. Relative names are
%                taken from the current folder. A name holding char(0)
%                names no file (MissFile), whatever its part before it.
%     TimeType   Char array; only its first character counts, in either
%                case ('Local', 'l', 'utc' ...). Empty or absent: 'l'.
%       'l'  Local time by the rule of each date: a date in summer gets
%            summer time, one in winter gets winter time, whenever it is
%            asked.
%       'w'  Local time by the offset of now: every date is shifted by the
%            offset that the time zone has at the moment of the call. 'w'
%            and 'l' differ by the daylight-saving hour for dates on the
%            other side of a change from now.
%       'u'  UTC.
%       'n'  Native: the Windows FILETIME itself, a uint64 scalar counting
%            100-nanosecond ticks since 1601-01-01 00:00 UTC. No time zone,
%            no rounding.
%     FieldType  Char array; only its first character counts, in either
%                case. Empty or absent: 's'.
%       's'  A struct with the fields Creation, Access and Write.
%       'c'  The creation time alone.
%       'a'  The last-access time alone.
%       'w'  The last-write time alone.
%
%   Output:
%     Time   The struct, or the one time picked: a 1-by-6 double date
%            vector, whose sixth element carries the milliseconds as its
%            fraction (ticks below a millisecond are dropped), or for 'n' a
%            uint64 scalar. It is produced also when no output is requested
%            (ans). datenum(Time) takes the vector.
%
%   Examples:
%     S = StampRead('data.mat')                  % struct, local time
%     V = StampRead('data.mat', 'utc', 'write')  % last write in UTC
%     R = StampRead(tempdir, 'native', 'c')      % a folder's creation time
%     StampWrite('copy.mat', 'w', StampRead('data.mat', 'n', 'w'), 'n')
%                                                % copy a time exactly
%
%   Strings (MATLAB): FileName, TimeType and FieldType may also be string
%   scalars, taken as the char rows they hold ("utc" as 'utc', "" as ''). A
%   string of more than one element, or <missing>, raises the error that any
%   other class raises there. GNU Octave has no string class: "abc" is a
%   char array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:StampRead:BadNInput           not 1 to 3 inputs
%     Vantrel:StampRead:BadTimeType         TimeType is not empty and not a
%                                           char array, or its first
%                                           character is none of l, u, w, n
%     Vantrel:StampRead:BadFieldType        FieldType is not empty and not
%                                           a char array
%     Vantrel:StampRead:BadOutputType       its first character is none of
%                                           s, c, a, w
%     Vantrel:StampRead:BadNOutput          more than 1 output
%     Vantrel:StampRead:BadFileName         FileName is not a char array
%     Vantrel:StampRead:NoMemory            memory for the name could not
%                                           be had
%     Vantrel:StampRead:MissFile            the file or folder cannot be
%                                           opened: missing, no access, or
%                                           a bad name (shown in the
%                                           message)
%     Vantrel:StampRead:CreateFileFailed    the times cannot be read
%     Vantrel:StampRead:BadUTC2Local, BadToSystemTimeWIN,
%     BadToSystemTimeLOCAL, BadToTzSystemTime, BadToSystemTimeUTC
%                                           a time cannot be converted to
%                                           the type asked for: it lies
%                                           beyond 30828-09-14 or before
%                                           1601 once shifted into local
%                                           time (use 'n' or 'u')
%     Vantrel:StampRead:NotCompiled         the compiled plug-in is missing
%                                           (see below)
%
%   Notes:
%   - Only the first character of TimeType and FieldType counts, and of it
%     only its low 8 bits: in MATLAB a character such as U+016C counts as
%     'l'. In GNU Octave char arrays hold UTF-8 bytes, so the first byte of
%     a character outside ASCII counts, which is never a letter; names
%     outside ASCII work as in MATLAB, and a name whose bytes are not
%     UTF-8 (Latin-1 'café', say) reaches its file; messages show such a
%     byte as U+FFFD.
%   - Another program that holds the file open does not keep its times
%     from being read: the file is opened for no data access.
%   - Local times follow the time zone of the moment of the call; in
%     MATLAB and Octave on Linux or macOS that is the TZ environment
%     variable when it is set (setenv('TZ', 'Europe/Berlin') counts at
%     once), else the system's zone.
%
%   On Linux, macOS and other POSIX systems (MATLAB and GNU Octave):
%   - The creation time is the birth time where the file system records it
%     (ext4, XFS, Btrfs, APFS ...); where it does not, it is the
%     zero FILETIME: [1601 1 1 0 0 0] in 'u', uint64(0) in 'n'.
%   - A time before 1601, which no FILETIME can hold, makes the query fail
%     (CreateFileFailed).
%   - 'l' follows the time-zone database with its history: for dates long
%     past a zone's offset may differ from the rule Windows applies.
%
%   The compiled plug-in (StampRead.mexw64, .mexa64 or, in Octave,
%   StampRead.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also STAMPWRITE, DIR, DATENUM, DATETIME, BUILDTOOLBOX.

error('Vantrel:StampRead:NotCompiled', ...
    ['StampRead: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!test
%! name = [tempname() '.txt'];
%! fid = fopen (name, 'w');
%! fputs (fid, 'stamps');
%! fclose (fid);
%! unwind_protect
%!   StampWrite (name, 'w', [2001 2 3 4 5 6.5], 'u');
%!   assert (StampRead (name, 'u', 'w'), [2001 2 3 4 5 6.5]);
%!   raw = StampRead (name, 'native', 'write');
%!   assert (class (raw), 'uint64');
%!   stamps = StampRead (name);
%!   assert (fieldnames (stamps), {'Creation'; 'Access'; 'Write'});
%!   assert (size (stamps.Write), [1 6]);
%!   ## A folder's times can be read as well.
%!   assert (size (StampRead (tempdir (), 'u', 'w')), [1 6]);
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect
%!error id=Vantrel:StampRead:BadNInput StampRead ()
%!error id=Vantrel:StampRead:BadTimeType StampRead ('.', 'x')
%!error id=Vantrel:StampRead:BadOutputType StampRead ('.', 'u', 'x')
%!error id=Vantrel:StampRead:BadFileName StampRead (1)
%!error id=Vantrel:StampRead:MissFile StampRead (fullfile (tempname (), 'none.txt'))

%!demo
%! % A folder of data files: when was each last written, newest first?
%! folder = tempname();
%! mkdir(folder);
%! names = {'calibration.csv', 'run_001.csv', 'run_002.csv'};
%! for k = 1:numel(names)
%!     fid = fopen(fullfile(folder, names{k}), 'w');
%!     fprintf(fid, 'sample,%d\n', k);
%!     fclose(fid);
%!     % Give each file a time of its own, as if written on different days:
%!     StampWrite(fullfile(folder, names{k}), 'w', [2026 11 k + 2 9 30 0], 'u');
%! end
%! written = zeros(numel(names), 1);
%! for k = 1:numel(names)
%!     written(k) = datenum(StampRead(fullfile(folder, names{k}), 'utc', 'write'));
%! end
%! [~, order] = sort(written, 'descend');
%! for k = order'
%!     fprintf('%-16s last written %s UTC\n', names{k}, datestr(written(k), 31));
%! end
%! % All three times of one file at once, in local time:
%! times = StampRead(fullfile(folder, names{1}));
%! fprintf('%s: created %s, last read %s, last written %s\n', names{1}, ...
%!     datestr(times.Creation, 31), datestr(times.Access, 31), datestr(times.Write, 31));
%! for k = 1:numel(names)
%!     delete(fullfile(folder, names{k}));
%! end
%! rmdir(folder);
