function [Status, Text] = ChangeLength(FileName, Bytes, Mode)
%CHANGELENGTH Set or change the length of an existing file in place.
%   ChangeLength(FileName, Bytes)
%   ChangeLength(FileName, Bytes, Mode)
%   Status = ChangeLength(...)
%   [Status, Text] = ChangeLength(...)
%
%   Cuts or extends the file FileName to a new length without reading or
%   copying it: either to Bytes bytes (Mode 'set', the default) or by
%   adding Bytes, which may be negative, to its present length (Mode
%   'move'). Bytes added at the end read as zeros. The file is opened for
%   writing with no sharing, so the change fails while another program
%   holds the file open (on Windows). No file is ever created.
%
%   Inputs:
%     FileName  A non-empty char array: the name of an existing file. A
%               name holding char(0) names no file (-2), whatever its part
%               before it.
%     Bytes     A numeric array of exactly one element, of any numeric
%               class (double, single, int8 ... uint64; logical and char
%               are refused). It is read as a double and truncated toward
%               zero: 2.9 is 2, -2.9 is -2, -0.5 is 0. NaN, Inf, -Inf and
%               values outside the signed 64-bit range (such as 1e19) count
%               as -2^63 and so fail with -4. Integers beyond 2^53 are
%               rounded to a double first (int64 max becomes 2^63, which is
%               out of range).
%     Mode      Optional char array; only its first character counts, the
%               rest is ignored. Empty or missing: 'set'.
%                 'S', 's'  set: Bytes is the new length (default)
%                 'M', 'm'  move: Bytes is added to the present length
%               Any other first character is refused; so is a Mode that is
%               not a char array (also []).
%
%   Outputs:
%     Status    Double scalar, 0 on success, negative on failure:
%                 0   the length was changed (Text is '')
%                -1   'Given path is a directory, or file is read-only.'
%                     FileName is a folder
%                -2   'File not found.'  nothing of that name exists
%                -3   'No space on device.'  the file system cannot hold
%                     the new length (disk full, a length beyond its
%                     largest file, or beyond a file size limit)
%                -4   'File length must be positive.'  the new length
%                     would be below 0
%                -5   'File is write protected or in use.'  the file
%                     exists but cannot be opened for writing: it is
%                     read-only, its permissions refuse it, (on
%                     Windows) another program holds it open, or (on
%                     POSIX) it is a FIFO, socket or device, which is
%                     never opened for writing
%               Despite the text of -1, a read-only file gives -5.
%     Text      Char row: the text of Status, as above.
%   With one or two outputs a failure raises no error: check Status. With
%   no output a failure raises Vantrel:ChangeLength:Failed, whose message
%   has two lines: the text of the status, then '    File: ' and the name.
%   A failed change leaves the file as it was.
%
%   Examples:
%     ChangeLength('data.bin', 0)                   % empty the file
%     ChangeLength('data.bin', 1024, 'set')         % exactly 1024 bytes
%     [s, t] = ChangeLength('log.txt', -100, 'move')  % drop the last 100 bytes
%     [s, t] = ChangeLength('missing.bin', 1)       % s = -2, t = 'File not found.'
%
%   Strings (MATLAB): FileName and Mode may also be string scalars, taken as
%   the char rows they hold ("set" as 'set'). A string of more than one
%   element, or <missing>, raises the error that any other class raises
%   there. Status and Text keep their classes. GNU Octave has no string
%   class: "abc" is a char array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:ChangeLength:BadNInput           not 2 or 3 inputs
%     Vantrel:ChangeLength:BadNOutput          more than 2 outputs
%     Vantrel:ChangeLength:BadTypeInput1       FileName is not a char array,
%                                              or is empty
%     Vantrel:ChangeLength:BadTypeInput2       Bytes is not numeric, or has
%                                              not exactly one element
%     Vantrel:ChangeLength:BadTypeInput3       Mode is not a char array
%     Vantrel:ChangeLength:UnknownStringInput3 Mode begins with a character
%                                              other than S, s, M, m
%     Vantrel:ChangeLength:NoMemory            memory for the name could
%                                              not be had
%     Vantrel:ChangeLength:Failed              the change failed and no
%                                              output was asked for
%     Vantrel:ChangeLength:NotCompiled         the compiled plug-in is
%                                              missing (see below)
%
%   On Linux, macOS and other POSIX systems (MATLAB and GNU Octave):
%   - POSIX has no mandatory sharing: a file that another program holds
%     open is changed all the same.
%   - A file is read-only when it has no write permission at all; as on
%     Windows it gives -5 and is not changed, also for the super-user.
%   - A link is followed to its file; a link whose file is missing gives
%     -5, as on Windows.
%   - A growth is allocated, as on Windows: a disk too full for it gives
%     -3 and leaves the file as it was. Where the file system cannot
%     allocate (some network and FUSE file systems, ZFS), the file grows
%     sparse.
%   - On Linux a FIFO, socket or device is never opened. Elsewhere (macOS,
%     the BSDs) the name is looked at first and then opened without
%     waiting, and what was opened must be what was looked at; one window
%     remains: a FIFO or device put at the name between the two is opened
%     and closed again, unwritten (a FIFO's reader then sees its stream
%     end), and the call gives -5.
%   - A length beyond the file size limit of the process (ulimit -f) gives
%     -3; the session is not stopped by the signal such a length would
%     otherwise raise.
%   In GNU Octave char arrays hold UTF-8 bytes: names outside ASCII work
%   as in MATLAB, and Mode is judged by its first byte. On POSIX a name
%   whose bytes are not UTF-8 (Latin-1 'café', say) reaches its file;
%   messages show such a byte as U+FFFD.
%
%   The compiled plug-in (ChangeLength.mexw64, .mexa64 or, in Octave,
%   ChangeLength.mex) lies beside this file and is what runs; this file
%   holds the help text. Run buildToolbox in this folder to compile it.
%
%   See also DIR, FOPEN, MOVEENTRY, BUILDTOOLBOX.

error('Vantrel:ChangeLength:NotCompiled', ...
    ['ChangeLength: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!test
%! name = tempname ();
%! fid = fopen (name, 'w');
%! fwrite (fid, '0123456789');
%! fclose (fid);
%! unwind_protect
%!   [status, text] = ChangeLength (name, 4, 'set');
%!   assert ({status, text}, {0, ''});
%!   info = dir (name);
%!   assert (info.bytes, 4);
%!   [status, text] = ChangeLength (name, 6, 'move');
%!   assert ({status, text}, {0, ''});
%!   info = dir (name);
%!   assert (info.bytes, 10);
%!   ## Below zero: refused, the file as it was.
%!   [status, text] = ChangeLength (name, -100, 'move');
%!   assert ({status, text}, {-4, 'File length must be positive.'});
%!   info = dir (name);
%!   assert (info.bytes, 10);
%!   ## NaN counts as -2^63.
%!   assert (ChangeLength (name, NaN), -4);
%! unwind_protect_cleanup
%!   delete (name);
%! end_unwind_protect
%!test
%! [status, text] = ChangeLength (fullfile (tempname (), 'none.bin'), 1);
%! assert ({status, text}, {-2, 'File not found.'});
%! assert (ChangeLength (tempdir (), 1), -1);
%!error id=Vantrel:ChangeLength:BadNInput ChangeLength ('x')
%!error id=Vantrel:ChangeLength:BadTypeInput1 ChangeLength ('', 1)
%!error id=Vantrel:ChangeLength:BadTypeInput2 ChangeLength ('x', 'a')
%!error id=Vantrel:ChangeLength:UnknownStringInput3 ChangeLength ('x', 1, 'x')
%!error id=Vantrel:ChangeLength:Failed ChangeLength (fullfile (tempname (), 'none.bin'), 1)

%!demo
%! % Room for a recording is reserved before it begins; afterwards the file
%! % is cut back to what was written.
%! folder = tempname();
%! mkdir(folder);
%! file = fullfile(folder, 'capture.bin');
%! fid = fopen(file, 'w');
%! fwrite(fid, uint8('HDR1'));
%! fclose(fid);
%! [status, text] = ChangeLength(file, 2^20)          % 1 MiB, zeros after the header
%! info = dir(file);
%! fprintf('%d bytes\n', info.bytes);
%! [status, text] = ChangeLength(file, -(2^20 - 4096), 'move')   % keep 4096 bytes
%! info = dir(file);
%! fprintf('%d bytes\n', info.bytes);
%! % A file that is not there gives a status and a text, no error:
%! [status, text] = ChangeLength(fullfile(folder, 'none.bin'), 10)
%! delete(file);
%! rmdir(folder);
