function [Status, Text] = MoveEntry(Source, Dest, Mode)
%MOVEENTRY Rename or move a file, replacing an existing one only on request.
%   MoveEntry(Source, Dest)
%   MoveEntry(Source, Dest, Mode)
%   Status = MoveEntry(...)
%   [Status, Text] = MoveEntry(...)
%
%   Gives the file Source the name Dest, in the same folder or another
%   one. A folder can be renamed as well. An existing Dest is never
%   replaced unless Mode asks for it: then Dest is removed (only a file,
%   never a folder) and the rename is tried once more. When the rename
%   fails the cause is found with a few existence tests and reported.
%
%   Inputs:
%     Source    A char array: the present name of a file or folder.
%     Dest      A char array: the new name.
%   A name holding char(0) names no entry, whatever its part before it, and
%   no rename is tried: in Source it gives -1, in Dest -4 (or -1 when Source
%   is missing).
%               Neither is checked for emptiness or length: an empty
%               Source does not exist (-1), an empty Dest cannot be made
%               (-4).
%     Mode      Optional char array; only its first character counts.
%                 'F', 'f'  force: replace an existing file Dest
%               Any other first character, or an empty Mode, asks for no
%               replacement; no letter is refused. A Mode that is not a
%               char array (also []) is an error.
%
%   Outputs:
%     Status    Double scalar, 1 on success (not 0), negative on failure:
%                 1   renamed (Text is '')
%                -1   'Source is not existing.'
%                -2   'Destination is existing already.'  Dest exists and
%                     no replacement was asked for
%                -3   'Destination is write protected or a folder.'
%                     replacement was asked for but Dest could not be
%                     removed: it is a folder, it is read-only, (on
%                     Windows) another program holds it open, or it is
%                     the very file Source leads to (Source is a link to
%                     Dest, also by another spelling of either name):
%                     removing it would lose the file, so both stay
%                -4   'Unknown problem.'  Source and no Dest exist but the
%                     rename failed all the same (Dest in a missing folder,
%                     a folder to another drive or file system, Source held
%                     open on Windows...), or Dest was removed on request
%                     and the second rename failed
%     Text      Char row: the text of Status, as above.
%   With one or two outputs a failure raises no error: check Status. With
%   no output a failure raises Vantrel:MoveEntry:Failed, whose message has
%   three lines: the text of the status, then '    Source: ' and Source,
%   then '    Dest:   ' and Dest.
%   After a failure both names are as they were, except after -4 following
%   a forced replacement: Dest has been removed, as asked, and Source keeps
%   its name and contents. Nothing is copied back or retried.
%   Renaming a file to its own name (also by another path to it, as
%   'a.txt' and './a.txt') succeeds and changes nothing, even when forced.
%
%   Examples:
%     MoveEntry('draft.txt', 'final.txt')               % rename
%     MoveEntry('final.txt', fullfile('archive', 'final.txt'))  % move
%     [s, t] = MoveEntry('new.txt', 'old.txt')          % s = -2 if old.txt exists
%     [s, t] = MoveEntry('new.txt', 'old.txt', 'force') % replaces old.txt, s = 1
%
%   Strings (MATLAB): Source, Dest and Mode may also be string scalars,
%   taken as the char rows they hold ("force" as 'force'). A string of more
%   than one element, or <missing>, raises the error that any other class
%   raises there. Status and Text keep their classes. GNU Octave has no
%   string class: "abc" is a char array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:MoveEntry:BadNInput       not 2 or 3 inputs
%     Vantrel:MoveEntry:BadNOutput      more than 2 outputs
%     Vantrel:MoveEntry:BadInputType    Source or Dest is not a char array
%     Vantrel:MoveEntry:BadTypeInput3   Mode is not a char array
%     Vantrel:MoveEntry:NoMemory        memory for a name could not be had
%     Vantrel:MoveEntry:Failed          the rename failed and no output was
%                                       asked for
%     Vantrel:MoveEntry:NotCompiled     the compiled plug-in is missing
%                                       (see below)
%
%   The tests, the removal and the second rename are separate steps: if
%   another program changes the entries between them, the status tells
%   what the tests saw.
%
%   On Windows a file moves to another drive by a copy and the removal of
%   the source; a folder only renames on its own drive.
%
%   On Linux, macOS and other POSIX systems (MATLAB and GNU Octave):
%   - The rename never replaces an existing Dest by itself, as on Windows.
%   - A file (or a link) moves to another file system as on Windows: it is
%     copied with its permissions and times into a new file, which never
%     replaces an existing one, and the source is removed only once the
%     copy is complete. A folder does not move there (-4).
%   - A file counts as write protected when it has no write permission at
%     all: forced replacement refuses to remove it (-3), also for the
%     super-user.
%   - POSIX has no mandatory sharing: a file that another program holds
%     open is renamed or removed all the same.
%   - A link is renamed or removed as itself, never its target; a link
%     whose target is missing exists. Two hard links of one file are two
%     names: moving one onto the other gives -2 (or, forced, leaves one).
%     A link forced onto the file it leads to gives -3 and changes nothing;
%     onto another file, or a file onto a link, it replaces Dest.
%   In GNU Octave char arrays hold UTF-8 bytes: names outside ASCII work
%   as in MATLAB, and Mode is judged by its first byte. On POSIX a name
%   whose bytes are not UTF-8 (Latin-1 'café', say) reaches its file;
%   messages show such a byte as U+FFFD.
%
%   The compiled plug-in (MoveEntry.mexw64, .mexa64 or, in Octave,
%   MoveEntry.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also MOVEFILE, DELETE, CHANGELENGTH, BUILDTOOLBOX.

error('Vantrel:MoveEntry:NotCompiled', ...
    ['MoveEntry: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!test
%! folder = tempname ();
%! mkdir (folder);
%! a = fullfile (folder, 'a.txt');
%! b = fullfile (folder, 'b.txt');
%! c = fullfile (folder, 'c.txt');
%! fid = fopen (a, 'w'); fputs (fid, 'first'); fclose (fid);
%! fid = fopen (b, 'w'); fputs (fid, 'second'); fclose (fid);
%! unwind_protect
%!   [status, text] = MoveEntry (a, c);
%!   assert ({status, text}, {1, ''});
%!   assert (exist (a, 'file'), 0);
%!   [status, text] = MoveEntry (c, b);
%!   assert ({status, text}, {-2, 'Destination is existing already.'});
%!   [status, text] = MoveEntry (c, b, 'force');
%!   assert ({status, text}, {1, ''});
%!   assert (fileread (b), 'first');
%!   [status, text] = MoveEntry (a, c);
%!   assert ({status, text}, {-1, 'Source is not existing.'});
%! unwind_protect_cleanup
%!   for name = {a, b, c}
%!     if (exist (name{1}, 'file'))
%!       delete (name{1});
%!     endif
%!   endfor
%!   rmdir (folder);
%! end_unwind_protect
%!error id=Vantrel:MoveEntry:BadNInput MoveEntry ('x')
%!error id=Vantrel:MoveEntry:BadInputType MoveEntry ('x', 1)
%!error id=Vantrel:MoveEntry:BadTypeInput3 MoveEntry ('x', 'y', [])
%!error id=Vantrel:MoveEntry:Failed MoveEntry (fullfile (tempname (), 'none.txt'), 'y')

%!demo
%! % Photos renamed from the camera's names to dated ones; a name already
%! % taken is kept unless the move is forced.
%! folder = tempname();
%! mkdir(folder);
%! for k = 1:3
%!     fclose(fopen(fullfile(folder, sprintf('IMG_%04d.jpg', k)), 'w'));
%! end
%! fclose(fopen(fullfile(folder, '2026-11-03_2.jpg'), 'w'));
%! for k = 1:3
%!     [status, text] = MoveEntry(fullfile(folder, sprintf('IMG_%04d.jpg', k)), ...
%!         fullfile(folder, sprintf('2026-11-03_%d.jpg', k)));
%!     fprintf('IMG_%04d.jpg: %d %s\n', k, status, text);
%! end
%! [status, text] = MoveEntry(fullfile(folder, 'IMG_0002.jpg'), ...
%!     fullfile(folder, '2026-11-03_2.jpg'), 'force')
%! listing = dir(fullfile(folder, '*.jpg'));
%! {listing.name}
%! for k = 1:numel(listing)
%!     delete(fullfile(folder, listing(k).name));
%! end
%! rmdir(folder);
