function StampWrite(FileName, TimeSpec, Time, TimeType)
%STAMPWRITE Set the creation, last-access or last-write time of a file or folder.
%   StampWrite(FileName, TimeSpec, Time)
%   StampWrite(FileName, TimeSpec, Time, TimeType)
%
%   Sets one of the three time stamps of a file or folder and leaves the
%   other two as they are. The time is given as a date vector in local
%   time or UTC, or as the raw Windows file time. Nothing is returned;
%   every failure raises an error, and a failure leaves all three times as
%   they were.
%
%   Inputs:
%     FileName   Name of a file or folder, char array. A name holding
%                char(0) names no file (MissingFile), whatever its part
%                before it.
%     TimeSpec   The time to set, char array; only its first character
%                counts, in either case:
%       'c'  creation time ('Creation')
%       'a'  last-access time ('Access')
%       'w'  last-write time ('Write')
%     Time       For 'l', 'u' and 'w': a date vector [year month day hour
%                minute seconds], any double array with exactly 6 elements
%                read in storage order (row, column, matrix; a sparse one
%                as the full array it stands for; of a complex one the real
%                part). For 'n': a uint64 scalar.
%     TimeType   Char array, not empty; only its first character counts,
%                in either case. Absent: 'l'.
%       'l'  Local time by the rule of the date (summer time for a date in
%            summer). A local time that the change of the clock skips or
%            repeats is taken as summer time.
%       'w'  Local time by the offset of now, whatever the date.
%       'u'  UTC.
%       'n'  Native: the Windows FILETIME, 100-nanosecond ticks since
%            1601-01-01 00:00 UTC, set bit for bit. The FILETIMEs 0 and
%            0xFFFFFFFFFFFFFFFF are refused (SetTimeFailed), also when a
%            date vector gives them: Windows takes them as "leave the
%            time" and "stop updating it".
%
%   How a date vector becomes a time:
%   - Year, month, day, hour and minute are truncated toward zero; the
%     seconds are split into whole seconds and a fraction, which gives the
%     milliseconds rounded to the nearest (45.12 gives 45 s and 120 ms).
%     The milliseconds do not carry: seconds from 59.9995 on give 1000 ms,
%     which is an invalid date.
%   - Each field keeps the low 16 bits of its 32-bit value: a month of -1
%     is 65535, invalid. NaN, Inf and values beyond the 32-bit range are
%     invalid dates as well.
%   - The date must be valid: years 1601 to 30827, months 1 to 12, a day
%     that the month has (29 February in leap years only), hours 0 to 23,
%     minutes and seconds 0 to 59. Otherwise the conversion error of the
%     type is raised and the file is not changed.
%   - StampRead(F, 'u', ...) written back with 'u' restores a time to the
%     millisecond; StampRead(F, 'n', ...) written back with 'n' restores it
%     bit for bit.
%
%   Examples:
%     StampWrite('data.mat', 'w', [2021 6 15 8 5 30.25])       % local time
%     StampWrite('data.mat', 'Access', [2021 6 15 6 5 30], 'UTC')
%     StampWrite('copy.mat', 'w', StampRead('data.mat', 'n', 'w'), 'n')
%     StampWrite(tempdir, 'w', datevec(now))                  % a folder
%
%   Strings (MATLAB): FileName, TimeSpec and TimeType may also be string
%   scalars, taken as the char rows they hold ("write" as 'write'). A string
%   of more than one element, or <missing>, raises the error that any other
%   class raises there. GNU Octave has no string class: "abc" is a char
%   array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:StampWrite:BadType            4 inputs, and TimeType is not a
%                                           char array or is empty
%     Vantrel:StampWrite:BadInput4          TimeType's first character is
%                                           none of w, u, n, l
%     Vantrel:StampWrite:BadNInput          not 3 or 4 inputs
%     Vantrel:StampWrite:BadName            FileName is not a char array
%     Vantrel:StampWrite:BadTimeSpec        TimeSpec is not a char array or
%                                           is empty ("no time specifier"),
%                                           or, judged only after the file
%                                           has been opened and the time
%                                           converted, its first character
%                                           is none of c, a, w ("Bad
%                                           TimeSpec!")
%     Vantrel:StampWrite:BadDateVector      'l', 'u', 'w': Time is not a
%                                           double array of 6 elements
%     Vantrel:StampWrite:BadDateNumber      'n': Time is not a uint64
%                                           scalar
%     Vantrel:StampWrite:BadNOutput         an output was asked for
%     Vantrel:StampWrite:NoMemory           memory for the name could not
%                                           be had
%     Vantrel:StampWrite:MissingFile        the file or folder cannot be
%                                           opened for writing: missing,
%                                           read-only, held by another
%                                           program, no access (the name is
%                                           shown in the message)
%     Vantrel:StampWrite:BadWin_Sys2FileTime, BadWin_Local2UTC,
%     BadLocal_UTC2SysTime, BadLocal_Sys2FileTime, BadUTC_Sys2FileTime
%                                           the date vector is no valid
%                                           date in its type
%     Vantrel:StampWrite:SetTimeFailed      the system refused the new time,
%                                           or it was one of the FILETIMEs
%                                           0 and 0xFFFFFFFFFFFFFFFF
%     Vantrel:StampWrite:NotCompiled        the compiled plug-in is missing
%                                           (see below)
%
%   Notes:
%   - Only the first character counts, and of it only its low 8 bits (in
%     GNU Octave, where char arrays hold UTF-8 bytes, its first byte).
%   - A raw value with the high bit set is no valid time and is refused
%     (SetTimeFailed), and so are 0 and 0xFFFFFFFFFFFFFFFF on every host,
%     whether raw or from a date vector: to Windows they mean "keep the
%     time" and "stop updating it for this handle", and would change
%     nothing.
%   - A file system keeps a time at its own resolution and within its own
%     range. On Windows a time beyond them is stored as the nearest one it
%     can hold.
%
%   On Linux, macOS and other POSIX systems (MATLAB and GNU Octave):
%   - The creation time can be set on macOS only, where it is read back
%     like the other times; on Linux and the other POSIX systems 'c'
%     raises SetTimeFailed and changes nothing.
%   - Each time set is read back: one that the file system does not hold
%     (which Linux clamps silently to its range) raises SetTimeFailed, and
%     the file keeps its times. ext4 holds 1901-12-13 20:45:52 to
%     2446-05-10 22:38:55 UTC (ext3, and ext4 with small inodes, to
%     2038-01-19 03:14:07), XFS 1901 to 2038 (to 2486 with bigtime), btrfs
%     and tmpfs every time. A time cut to the file system's resolution is
%     held: within a second, or on FAT 2 seconds, the access time the day.
%   - Setting a time needs ownership of the file or folder (or the
%     super-user), besides write access to a file. A read-only file (one
%     with no write permission at all) is refused with MissingFile, as on
%     Windows, also for the super-user. So is a folder whose times the
%     caller may not set (another user's folder, or one on a read-only
%     file system), as Windows refuses to open it.
%   - POSIX has no mandatory sharing: a file that another program holds
%     open is changed all the same.
%   - A FIFO, socket or device is refused with MissingFile: it is never
%     opened for writing, which would act on its other side. On Linux it is
%     never opened at all. Elsewhere (macOS, the BSDs) the name is looked
%     at first and then opened without waiting, and what was opened must be
%     what was looked at; one window remains: a FIFO or device put at the
%     name between the two is opened and closed again, unwritten (a FIFO's
%     reader then sees its stream end), and the call raises MissingFile.
%   - Local times follow the TZ environment variable when it is set, at
%     the moment of the call, else the system's zone.
%   - In GNU Octave a name whose bytes are not UTF-8 (Latin-1 'café', say)
%     reaches its file; messages show such a byte as U+FFFD.
%
%   The compiled plug-in (StampWrite.mexw64, .mexa64 or, in Octave,
%   StampWrite.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also STAMPREAD, DATEVEC, BUILDTOOLBOX.

error('Vantrel:StampWrite:NotCompiled', ...
    ['StampWrite: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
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
%!   StampWrite (name, 'Access', [1999 12 31 23 59 59], 'UTC');
%!   assert (StampRead (name, 'u', 'a'), [1999 12 31 23 59 59]);
%!   ## The raw value of one time copied exactly onto another.
%!   StampWrite (name, 'w', StampRead (name, 'n', 'a'), 'n');
%!   assert (StampRead (name, 'n', 'w'), StampRead (name, 'n', 'a'));
%!   ## Local time there and back.
%!   StampWrite (name, 'w', [2021 6 15 8 5 30.25]);
%!   assert (StampRead (name, 'l', 'w'), [2021 6 15 8 5 30.25]);
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect
%!error id=Vantrel:StampWrite:BadNInput StampWrite ('x', 'w')
%!error id=Vantrel:StampWrite:BadInput4 StampWrite ('x', 'w', [2001 2 3 4 5 6], 'x')
%!error id=Vantrel:StampWrite:BadDateVector StampWrite (fullfile (tempname (), 'none.txt'), 'w', [2001 2 3])
%!error id=Vantrel:StampWrite:BadDateNumber StampWrite (fullfile (tempname (), 'none.txt'), 'w', 1, 'n')
%!error id=Vantrel:StampWrite:MissingFile StampWrite (fullfile (tempname (), 'none.txt'), 'w', [2001 2 3 4 5 6])

%!demo
%! % Copies of a folder of files keep the times of their originals: the
%! % times are read from each original and set on its copy, bit for bit.
%! folder = tempname();
%! mkdir(folder);
%! mkdir(fullfile(folder, 'backup'));
%! names = {'notes.txt', 'results.csv'};
%! for k = 1:numel(names)
%!     original = fullfile(folder, names{k});
%!     fid = fopen(original, 'w');
%!     fprintf(fid, 'line %d\n', k);
%!     fclose(fid);
%!     StampWrite(original, 'w', [2026 6 k 12 0 0], 'u');   % as written in June
%!     copy = fullfile(folder, 'backup', names{k});
%!     copyfile(original, copy);
%!     StampWrite(copy, 'w', StampRead(original, 'n', 'w'), 'n');
%!     StampWrite(copy, 'a', StampRead(original, 'n', 'a'), 'n');
%!     fprintf('%-12s original %s, copy %s (UTC)\n', names{k}, ...
%!         datestr(StampRead(original, 'u', 'w'), 31), datestr(StampRead(copy, 'u', 'w'), 31));
%! end
%! % A time of one's own: the last write of the notes set to noon today, local time.
%! noon = [datevec(floor(now)) + [0 0 0 12 0 0]];
%! StampWrite(fullfile(folder, 'notes.txt'), 'w', noon(1:6));
%! StampRead(fullfile(folder, 'notes.txt'), 'local', 'write')
%! for k = 1:numel(names)
%!     delete(fullfile(folder, names{k}));
%!     delete(fullfile(folder, 'backup', names{k}));
%! end
%! rmdir(fullfile(folder, 'backup'));
%! rmdir(folder);
