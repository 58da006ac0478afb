function Path = Absolutize(FileName, Style)
%ABSOLUTIZE Absolute paths from file names, with the Windows long-path prefix.
%   Path = Absolutize(FileName)
%   Path = Absolutize(FileName, Style)
%
%   Turns a file name, or every name of a cell array, into an absolute path:
%   a relative name is joined to the current folder, and '.', '..' and
%   repeated separators are folded. It works on the names alone: no file is
%   opened or looked up, the names need not exist, and links are not
%   resolved ('link/..' is the folder that holds link, not the parent of
%   its target). On Windows it also takes the long-path prefix '\\?\' off a
%   name before resolving it and puts it on the result as Style says, so
%   that paths of 260 characters and more can be handed to Windows.
%
%   Inputs:
%     FileName  A char array: one name, made of all its characters in
%               column order whatever its shape (a column or a matrix is
%               read as FileName(:).'). An empty char array is the current
%               folder. Or a cell array of such char arrays, of any size;
%               an element never assigned (as in cell(2, 2) in MATLAB) is
%               the current folder. At most 8191 characters a name. A name
%               ends at its first char(0), if it has one.
%     Style     Optional char array; only its first character counts, by
%               its low eight bits, in either case; the rest is ignored.
%               Missing, or empty of any class: 'auto'.
%                 'a'  auto: the result gets the prefix when the resolved
%                      path has 260 characters or more (default)
%                 'l'  long names, never prefixed: the result is bare
%                 'f'  full form, always prefixed
%
%   Output:
%     Path      For a char FileName, a 1xN char row. For a cell FileName, a
%               cell array of the same size with a 1xN char row in each
%               element. It is produced also when no output is requested
%               (ans). The input is never changed.
%
%   The long-path prefix on Windows:
%   - A name that begins with '\\?\' and a drive ('\\?\C:\data') loses
%     those four characters before it is resolved; one that begins with
%     '\\?\UNC\' (UNC in capitals) is a network name:
%     '\\?\UNC\server\share\f' is resolved as '\\server\share\f'. Any other
%     name after '\\?\' ('\\?\Volume{...}\x', '\\?\GLOBALROOT\...', also a
%     lower-case '\\?\unc\x') is absolute already and has no form without
%     the prefix: it comes back as the system gives it, in every Style.
%   - A name with '\\?\' before a drive or 'UNC\' that holds a part (other
%     than '.' and '..') ending in a dot or a space, as '\\?\C:\Foo.' or
%     '\\?\C:\dir \f', comes back as given, prefix included, in every
%     Style: without the prefix Windows drops those dots and spaces and
%     names another file ('C:\Foo'), so the prefix is the only way to it.
%   - Spellings such as '//?/c:/dir' come back from the system with the
%     prefix ('\\?\c:\dir'): such a result is never prefixed twice and
%     Style applies to it as to 'c:\dir' ('l' gives 'c:\dir').
%   - A prefixed result reads '\\?\' followed by the path; a network path
%     (one that begins with two backslashes, '\\.\' device paths included)
%     becomes '\\?\UNC' followed by the path less its first backslash:
%     '\\server\share\f' becomes '\\?\UNC\server\share\f'.
%   - In 'auto' a resolved path of 259 characters comes back bare, one of
%     260 comes back prefixed (264 characters; a network path 266).
%
%   On Linux, macOS and other POSIX systems (MATLAB and GNU Octave):
%   - The separator is '/'; a backslash is an ordinary character of a name.
%   - There is no long-path prefix: '\\?\' is ordinary text, nothing is
%     taken off a name and nothing is put on a result, in every Style. The
%     Style is still checked.
%   - '..' at the root stays at the root ('/..' is '/'), and a name that
%     ends with '/' gives a path that ends with '/' (as on Windows with
%     '\'). make_absolute_filename in Octave differs in both.
%   - When the current folder has been removed, a relative name cannot be
%     resolved: Vantrel:Absolutize:API_failed_static.
%
%   In GNU Octave char arrays hold UTF-8 bytes: a character outside ASCII
%   is several elements. The limit of 8191 counts those bytes, and Style is
%   judged by its first byte. Octave has no never-assigned cells: the
%   elements of cell(2, 2) are empty doubles ([]), which are refused as in
%   MATLAB's Absolutize({[]}); fill such a cell with '' for the current
%   folder.
%
%   Examples:
%     Absolutize('data/../notes/./a.txt')   % [pwd filesep 'notes' filesep 'a.txt']
%     Absolutize('')                        % pwd
%     Absolutize({'a.txt'; '..'})           % 2x1 cell of absolute paths
%     Absolutize('C:\data\x.txt', 'f')      % Windows: '\\?\C:\data\x.txt'
%     Absolutize('\\?\C:\data\x.txt', 'l')  % Windows: 'C:\data\x.txt'
%     Absolutize('\\srv\share\f', 'f')      % Windows: '\\?\UNC\srv\share\f'
%
%   Strings (MATLAB): FileName may also be a string scalar, taken as the
%   char row it holds, or a string array of any size, taken as the cell of
%   its names; Path is then a string of the same size ("a.txt" gives a
%   string scalar). A char or cell FileName gives char or cell, as above.
%   Style may be a string scalar. A <missing> name, or a Style string of
%   more than one element, raises the error that any other class raises
%   there. GNU Octave has no string class: "abc" is a char array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:Absolutize:BadNInput       no input, more than 2 inputs, or
%                                        more than 1 output
%     Vantrel:Absolutize:BadType         a non-empty Style that is not a
%                                        char array
%     Vantrel:Absolutize:BadStyle        the first character of Style is
%                                        none of a, l, f (either case)
%     Vantrel:Absolutize:BadInputType    FileName is neither a char array
%                                        nor a cell array, or an element of
%                                        the cell is not a char array
%     Vantrel:Absolutize:BadInputSize    a name of more than 8191
%                                        characters
%     Vantrel:Absolutize:NoMemory        memory for a name or a path could
%                                        not be had
%     Vantrel:Absolutize:API_failed_static
%                                        the system could not resolve the
%                                        name (e.g. a name that is only
%                                        '\\?\' on Windows, or begins with
%                                        char(0))
%     Vantrel:Absolutize:API_failed_dynamic
%                                        the system could not resolve a
%                                        path longer than the first guess,
%                                        or the current folder changed
%                                        while it did
%     Vantrel:Absolutize:NotCompiled     the compiled plug-in is missing
%                                        (see below)
%   The elements of a cell array are resolved from the last to the first:
%   a bad last element raises before any name is resolved, a bad first one
%   after all the others. An error gives no partial result.
%
%   The compiled plug-in (Absolutize.mexw64, .mexa64 or, in Octave,
%   Absolutize.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also FULLFILE, PWD, WHAT, BUILDTOOLBOX.

error('Vantrel:Absolutize:NotCompiled', ...
    ['Absolutize: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!test
%! here = pwd ();
%! assert (Absolutize (fullfile ('data', '..', 'notes', '.', 'a.txt')), fullfile (here, 'notes', 'a.txt'));
%! assert (Absolutize (''), here);
%! paths = Absolutize ({'a.txt'; 'b.txt'});
%! assert (paths, {fullfile(here, 'a.txt'); fullfile(here, 'b.txt')});
%! assert (Absolutize ({}), {});
%!test
%! ## 'long' never adds the long-path prefix.
%! assert (Absolutize ('a.txt', 'long'), fullfile (pwd (), 'a.txt'));
%!test
%! ## Octave has no string class: "a.txt" is a char array, taken as 'a.txt'.
%! assert (Absolutize ("a.txt", "long"), Absolutize ('a.txt', 'long'));
%!error id=Vantrel:Absolutize:BadNInput Absolutize ()
%!error id=Vantrel:Absolutize:BadStyle Absolutize ('a.txt', 'x')
%!error id=Vantrel:Absolutize:BadInputType Absolutize (1)
%!error id=Vantrel:Absolutize:BadInputType Absolutize ({'a.txt', 1})
%!error id=Vantrel:Absolutize:BadInputSize Absolutize (repmat ('a', 1, 8192))

%!demo
%! % A relative name as a script puts it together, with '.' and '..' parts:
%! name = fullfile('results', '2026', '..', '2027', '.', 'run_017', 'summary.csv')
%! full = Absolutize(name)
%! % A deep path of more than 260 characters: on Windows the default style
%! % puts the long-path prefix \\?\ on it, so that Windows can open it.
%! parts = repmat({'measurement_series'}, 1, 15);
%! deep = Absolutize(fullfile(parts{:}, 'x.csv'));
%! fprintf('%d characters, beginning %s...\n', numel(deep), deep(1:min(30, end)));
%! % Several names at once, in a cell array of the same size:
%! Absolutize({'a.txt', fullfile('..', 'b.txt')})
