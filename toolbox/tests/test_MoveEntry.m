function test_MoveEntry()
% MoveEntry in this host, on real files in a temporary folder of the test's
% own: the rename, forced replacement, the diagnosis, the checks, the
% outputs and the Failed error. Every case checks afterwards the whole
% folder, names and contents, so that no status can hide a lost file.
if ~vt_check(exist('MoveEntry') == 3, 'MoveEntry is compiled') %#ok<EXIST>
    return;
end
[folder, cleanup] = vt_tempdir(); %#ok<ASGLU>

ab = {'a.txt', 'first'; 'b.txt', 'second'};
onlyA = {'a.txt', 'first'};
onlyB = {'b.txt', 'second'};
moved = {'b.txt', 'first'};
withFolder = {'a.txt', 'first'; 'd', '<folder>'; 'd/in.txt', 'kept'};
greek = vt_text([955 972 947 959 962 46 116 120 116]);
cjk = vt_text([25991 20214 46 116 120 116]);
clef = vt_text([119070 46 116 120 116]);   % beyond the BMP

cases = {
    % label                         before       source        dest          mode     status after
    'a new name',                   onlyA,       'a.txt',      'b.txt',      [],      1,  moved
    'a new name, mode x',           onlyA,       'a.txt',      'b.txt',      'x',     1,  moved
    'a new name, forced',           onlyA,       'a.txt',      'b.txt',      'f',     1,  moved
    'into a folder',                [onlyA; {'sub', '<folder>'}], 'a.txt', 'sub/a.txt', [], 1, {'sub', '<folder>'; 'sub/a.txt', 'first'}
    'a folder with its contents',   {'sub', '<folder>'; 'sub/a.txt', 'first'}, 'sub', 'other', [], 1, {'other', '<folder>'; 'other/a.txt', 'first'}
    'a missing source',             onlyB,       'a.txt',      'c.txt',      [],      -1, onlyB
    'a missing source, existing dest, forced', onlyB, 'a.txt', 'b.txt',      'f',     -1, onlyB
    'a source in a missing folder', onlyB,       'no/a.txt',   'c.txt',      [],      -1, onlyB
    'an existing dest',             ab,          'a.txt',      'b.txt',      [],      -2, ab
    'an existing dest, mode x',     ab,          'a.txt',      'b.txt',      'x',     -2, ab
    'an existing dest, empty mode', ab,          'a.txt',      'b.txt',      '',      -2, ab
    'an existing dest, mode '' f''', ab,         'a.txt',      'b.txt',      ' f',    -2, ab
    'an existing dest, forced f',   ab,          'a.txt',      'b.txt',      'f',     1,  moved
    'an existing dest, forced F',   ab,          'a.txt',      'b.txt',      'F',     1,  moved
    'an existing dest, forced force', ab,        'a.txt',      'b.txt',      'force', 1,  moved
    'a folder as dest',             withFolder,  'a.txt',      'd',          [],      -2, withFolder
    'a folder as dest, forced',     withFolder,  'a.txt',      'd',          'f',     -3, withFolder
    'a dest in a missing folder',   onlyA,       'a.txt',      'no/b.txt',   [],      -4, onlyA
    'a dest in a missing folder, forced', onlyA, 'a.txt',      'no/b.txt',   'f',     -4, onlyA
    'the same name, forced',        onlyA,       'a.txt',      'a.txt',      'f',     1,  onlyA
    'the same name through ., forced', onlyA,    'a.txt',      './a.txt',    'f',     1,  onlyA
    'Greek to CJK',                 {greek, 'g'}, greek,       cjk,          [],      1,  {cjk, 'g'}
    'onto a name beyond the BMP',   {cjk, 'c'; clef, 'k'}, cjk, clef,        [],      -2, sortTree({cjk, 'c'; clef, 'k'})
    'onto a name beyond the BMP, forced', {cjk, 'c'; clef, 'k'}, cjk, clef,  'F',     1,  {clef, 'c'}
    };
for k = 1:size(cases, 1)
    [label, before, source, dest, mode, want, after] = cases{k, :};
    lay(folder, before);
    if ischar(mode)
        [status, text] = MoveEntry(inFolder(folder, source), inFolder(folder, dest), mode);
    else
        [status, text] = MoveEntry(inFolder(folder, source), inFolder(folder, dest));
    end
    vt_equal(status, want, [label ': status']);
    vt_equal(text, statusText(want), [label ': text']);
    vt_equal(vt_tree(folder), sortTree(after), [label ': the folder afterwards']);
end

% ---- empty names
lay(folder, onlyA);
vt_equal(MoveEntry('', inFolder(folder, 'a.txt'), 'f'), -1, 'an empty source');
vt_equal(MoveEntry(inFolder(folder, 'a.txt'), '', 'f'), -4, 'an empty dest');
vt_equal(vt_tree(folder), onlyA, 'empty names change nothing');

% ---- a write-protected destination
lay(folder, ab);
if vt_setwritable(inFolder(folder, 'b.txt'), false)
    [status, text] = MoveEntry(inFolder(folder, 'a.txt'), inFolder(folder, 'b.txt'), 'f');
    vt_setwritable(inFolder(folder, 'b.txt'), true);
    vt_equal(status, -3, 'a write-protected dest, forced');
    vt_equal(text, statusText(-3), 'the text of a write-protected dest');
    vt_equal(vt_tree(folder), ab, 'a write-protected dest is kept');
else
    vt_skip('no chmod to make a file read-only here', 'a write-protected dest gives -3');
end

% ---- dangling links are entries of their own
isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
if ~isOctave || ispc()
    vt_skip('links are made here with Octave''s symlink on POSIX systems', 'dangling links');
else
    lay(folder, onlyA);
    symlink('nowhere', inFolder(folder, 'link'));
    vt_equal(MoveEntry(inFolder(folder, 'link'), inFolder(folder, 'moved')), 1, ...
        'a dangling link is renamed');
    vt_equal(vt_tree(folder), {'a.txt', 'first'; 'moved', '<link>nowhere'}, ...
        'the link keeps its target');
    vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(folder, 'moved')), -2, ...
        'a dangling link as dest exists');
    vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(folder, 'moved'), 'f'), 1, ...
        'a dangling link as dest, forced');
    vt_equal(vt_tree(folder), {'moved', 'first'}, 'the link is replaced, its target not made');
    % A link forced onto the file it leads to would take the file with it:
    % -3, and both names stay.
    for dest = {'a.txt', './a.txt'}
        lay(folder, onlyA);
        [~, ~] = unlink(inFolder(folder, 'link'));
        symlink('a.txt', inFolder(folder, 'link'));
        vt_equal(MoveEntry(inFolder(folder, 'link'), inFolder(folder, dest{1}), 'f'), -3, ...
            ['a link forced onto its target ' dest{1}]);
        vt_equal(sortTree(vt_tree(folder)), sortTree({'a.txt', 'first'; 'link', '<link>a.txt'}), ...
            ['a link forced onto its target ' dest{1} ': both kept']);
    end
    unlink(inFolder(folder, 'link'));
end

vt_skip('Octave cannot open a file with share mode 0, and POSIX has no mandatory sharing', ...
    'entries held open by another handle');

% ---- a move to another file system
other = folderElsewhere(folder);
if isempty(other)
    vt_skip('no second file system for a temporary folder here', 'a move to another file system');
else
    cleanupOther = onCleanup(@() vt_rmtree(other)); %#ok<NASGU>
    lay(folder, {'a.txt', 'first'; 'd', '<folder>'});
    lay(other, {'b.txt', 'second'});
    vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(other, 'c.txt')), 1, ...
        'a file moves to another file system');
    vt_equal(vt_tree(folder), {'d', '<folder>'}, 'the source is gone');
    vt_equal(vt_tree(other), {'b.txt', 'second'; 'c.txt', 'first'}, 'the file is there');
    vt_equal(MoveEntry(inFolder(other, 'c.txt'), inFolder(folder, 'a.txt')), 1, 'and back');
    vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(other, 'b.txt')), -2, ...
        'an existing name on the other file system');
    vt_equal(vt_tree(other), {'b.txt', 'second'}, 'the existing name there is kept');
    vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(other, 'b.txt'), 'f'), 1, ...
        'an existing name on the other file system, forced');
    vt_equal(vt_tree(other), {'b.txt', 'first'}, 'replaced there');
    vt_equal(MoveEntry(inFolder(folder, 'd'), inFolder(other, 'd')), -4, ...
        'a folder does not move to another file system');
    vt_equal(vt_tree(folder), {'d', '<folder>'}, 'the folder stays');
    vt_equal(vt_tree(other), {'b.txt', 'first'}, 'nothing made there');
end

% ---- a name holding char(0) names no entry, though its prefix does
lay(folder, ab);
vt_equal(MoveEntry([inFolder(folder, 'a.txt') char(0) 'junk'], inFolder(folder, 'c.txt')), -1, ...
    'char(0) in Source');
vt_equal(MoveEntry(inFolder(folder, 'a.txt'), [inFolder(folder, 'b.txt') char(0) 'x'], 'f'), -4, ...
    'char(0) in Dest, forced');
vt_equal(sortTree(vt_tree(folder)), sortTree(ab), 'char(0) in a name: nothing moved');

% ---- names whose bytes are not UTF-8 (Octave on POSIX): the entry is reached
if exist('OCTAVE_VERSION', 'builtin') ~= 0 && ~ispc()
    latin = vt_latin1name(folder, 'caf');
    latin2 = vt_latin1name(folder, 'th');
    vt_writefile(latin, 'first');
    vt_equal(MoveEntry(latin, latin2), 1, 'a Latin-1 name to another');
    [found, contents] = vt_contents(latin2);
    vt_check(found && strcmp(contents, 'first') && ~vt_contents(latin), ...
        'a Latin-1 name: moved with its contents');
    vt_equal(MoveEntry(latin, latin2), -1, 'a missing Latin-1 source');
    unlink(latin2);
    % The bytes of an encoded surrogate (ED A0 80 .. ED BF BF) are no UTF-8
    % either: three stray bytes, never the one byte a lone surrogate stands
    % for, so the move takes that file and leaves the file named by the byte.
    byteName = [folder '/s' char(128) '.txt'];
    for bytes = {[237 160 128], [237 175 191], [237 178 128], [237 179 191], [237 191 191]}
        name = [folder '/s' char(bytes{1}) '.txt'];
        vt_writefile(name, 'surrogate');
        vt_writefile(byteName, 'byte');
        label = ['the bytes ' strtrim(sprintf('%02X ', bytes{1}))];
        vt_equal(MoveEntry(name, inFolder(folder, 'moved.txt')), 1, [label ': moved']);
        [found, contents] = vt_contents(byteName);
        vt_check(found && strcmp(contents, 'byte') && ~vt_contents(name), ...
            [label ': its own file moved, the other kept']);
        [found, contents] = vt_contents(inFolder(folder, 'moved.txt'));
        vt_check(found && strcmp(contents, 'surrogate'), [label ': the contents moved']);
        [~, ~] = unlink(byteName);
        [~, ~] = unlink(name);
        [~, ~] = unlink(inFolder(folder, 'moved.txt'));
    end
else
    vt_skip('Octave on POSIX only: names there are bytes', 'names that are not UTF-8');
end

% ---- outputs as asked for
lay(folder, onlyA);
vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(folder, 'b.txt')), 1, 'one output: status');
vt_equal(MoveEntry(inFolder(folder, 'a.txt'), inFolder(folder, 'c.txt')), -1, ...
    'one output: a failure is no error');
MoveEntry(inFolder(folder, 'b.txt'), inFolder(folder, 'c.txt'));
vt_equal(vt_tree(folder), {'c.txt', 'first'}, 'no output: renamed');

% ---- the Failed error without outputs
failed = 'Vantrel:MoveEntry:Failed';
lay(folder, [ab; {'d', '<folder>'}]);
a = inFolder(folder, 'a.txt');
b = inFolder(folder, 'b.txt');
d = inFolder(folder, 'd');
missing = inFolder(folder, [cjk ' ' clef]);
nowhere = inFolder(folder, ['no/' greek]);
fails = {
    'a missing source',   missing, b,       [],  -1
    'an existing dest',   a,       b,       [],  -2
    'a folder as dest',   a,       d,       'f', -3
    'a missing folder',   a,       nowhere, 'f', -4
    };
for k = 1:size(fails, 1)
    [label, source, dest, mode, status] = fails{k, :};
    message = sprintf('*** MoveEntry[mex]: Cannot rename file: %s\n    Source: %s\n    Dest:   %s', ...
        statusText(status), source, dest);
    if ischar(mode)
        vt_error(@() MoveEntry(source, dest, mode), failed, message, ['Failed: ' label]);
    else
        vt_error(@() MoveEntry(source, dest), failed, message, ['Failed: ' label]);
    end
end
vt_equal(vt_tree(folder), sortTree([ab; {'d', '<folder>'}]), 'nothing changed by the failures');

% ---- the checks, each leaving the folder as it was
lay(folder, ab);
id = 'Vantrel:MoveEntry:';
refusals = {
    'no input',             @() MoveEntry(),                 'BadNInput',     '2 or 3 inputs required.'
    'one input',            @() MoveEntry(a),                'BadNInput',     '2 or 3 inputs required.'
    'four inputs',          @() MoveEntry(a, b, 'f', 'f'),   'BadNInput',     '2 or 3 inputs required.'
    'three outputs',        @() threeOutputs(a, b, 'f'),     'BadNOutput',    '2 outputs allowed.'
    'a numeric source',     @() MoveEntry(1, b),             'BadInputType',  'Inputs must be strings.'
    'a numeric dest',       @() MoveEntry(a, 1, 'f'),        'BadInputType',  'Inputs must be strings.'
    'a cell dest',          @() MoveEntry(a, {b}),           'BadInputType',  'Inputs must be strings.'
    'an empty numeric mode', @() MoveEntry(a, b, []),        'BadTypeInput3', '3rd input [Mode] must be a string.'
    'a numeric mode',       @() MoveEntry(a, b, 1),          'BadTypeInput3', '3rd input [Mode] must be a string.'
    'a logical mode',       @() MoveEntry(a, b, true),       'BadTypeInput3', '3rd input [Mode] must be a string.'
    };
for k = 1:size(refusals, 1)
    [label, fn, mnemonic, message] = refusals{k, :};
    vt_error(fn, [id mnemonic], ['*** MoveEntry[mex]: ' message], label);
    vt_equal(vt_tree(folder), ab, [label ': the folder is unchanged']);
end
end

function threeOutputs(varargin)
[x, y, z] = MoveEntry(varargin{:}); %#ok<ASGLU>
end

function text = statusText(status)
switch status
    case 1
        text = '';
    case -1
        text = 'Source is not existing.';
    case -2
        text = 'Destination is existing already.';
    case -3
        text = 'Destination is write protected or a folder.';
    otherwise
        text = 'Unknown problem.';
end
end

% A relative name with '/' between parts, under folder.
function name = inFolder(folder, relative)
parts = strsplit(relative, '/');
name = fullfile(folder, parts{:});
end

% Makes folder hold exactly the rows {relative name, contents}; a folder is
% '<folder>'.
function lay(folder, tree)
entries = dir(folder);
for e = 1:numel(entries)
    if ~any(strcmp(entries(e).name, {'.', '..'}))
        target = fullfile(folder, entries(e).name);
        if entries(e).isdir && ~vt_islink(target)
            vt_rmtree(target);
        else
            delete(target);
        end
    end
end
tree = sortTree(tree);
for k = 1:size(tree, 1)
    target = inFolder(folder, tree{k, 1});
    if strcmp(tree{k, 2}, '<folder>')
        mkdir(target);
    else
        vt_writefile(target, tree{k, 2});
    end
end
end

function tree = sortTree(tree)
[~, order] = sort(tree(:, 1));
tree = tree(order, :);
end

% A new folder under /dev/shm when that is another file system than the one
% of folder (Octave on Linux); '' otherwise.
function other = folderElsewhere(folder)
other = '';
if ~exist('OCTAVE_VERSION', 'builtin') || ~isunix() || ~exist('/dev/shm', 'dir')
    return;
end
candidate = tempname('/dev/shm');
if ~mkdir(candidate)
    return;
end
[here, err1] = stat(folder);
[there, err2] = stat(candidate);
if err1 == 0 && err2 == 0 && here.dev ~= there.dev
    other = candidate;
else
    rmdir(candidate);
end
end
