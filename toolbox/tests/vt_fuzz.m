function bad = vt_fuzz(seed, count)
%VT_FUZZ Call the plug-ins with random argument lists and report what breaks.
%   bad = vt_fuzz(seed, count) makes count calls, each of a random plug-in
%   with 0 to 6 random inputs and 0 to 4 outputs: every class and shape,
%   sparse, complex, cells, structs, function handles, NaN, Inf, -0, integer
%   extremes, names with non-ASCII, stray bytes, NUL and up to 70,000
%   characters, key letters of every kind. A call must return or raise an
%   error whose identifier begins with "Vantrel:". The file functions work
%   on names inside a sandbox folder made for the run (the current folder
%   meanwhile). Each other outcome is printed as a line "octave fuzz: BAD
%   ..." and counted in bad. The last line is "octave fuzz SEED: N calls,
%   N bad". A crash of Octave ends the process: the caller runs this in
%   processes of their own and counts a missing last line as a crash.
rand('twister', seed);

functions = {'rangeBreach', 'hasCommon', 'PackRow', 'StampRead', 'StampWrite', ...
             'Absolutize', 'ChangeLength', 'MoveEntry'};
bad = 0;
% A plug-in of the table (VT_PLUGIN_TABLE, where the caller names it) that
% this list lacks would go unfuzzed silently.
if ~isempty(getenv('VT_PLUGIN_TABLE'))
    table = regexp(fileread(getenv('VT_PLUGIN_TABLE')), '^[A-Za-z]\w*', 'match', 'lineanchors');
    for name = setdiff(table, functions)
        fprintf('octave fuzz: BAD %s of plugins.txt is not in the list of vt_fuzz.m\n', name{1});
        bad = bad + 1;
    end
end
[root, cleanup] = vt_tempdir(); %#ok<ASGLU>
% Nested, so that '..' from the sandbox is still a folder of this run.
box = fullfile(root, 'a', 'box');
mkdir(box);
old = cd(box);
back = onCleanup(@() cd(old)); %#ok<NASGU>

for k = 1:count
    if mod(k, 16) == 1
        makeSandbox(box);
    end
    fn = functions{randi(numel(functions))};
    args = cell(1, randi([0 6]));
    for i = 1:numel(args)
        args{i} = randomArg(fn);
    end
    nout = randi([0 4]);
    try
        if nout == 0
            feval(fn, args{:});
        else
            out = cell(1, nout);
            [out{:}] = feval(fn, args{:}); %#ok<NASGU>
        end
    catch err
        if ~strncmp(err.identifier, 'Vantrel:', 8)
            bad = bad + 1;
            fprintf('octave fuzz: BAD %s with %d inputs, %d outputs: [%s] %s\n', fn, ...
                    numel(args), nout, err.identifier, err.message);
        end
    end
end
fprintf('octave fuzz %d: %d calls, %d bad\n', seed, count, bad);
end

function makeSandbox(box)
% The entries the names below lead to, made anew; the sandbox is the
% current folder, which must not vanish under Octave.
cd(fileparts(box));
vt_rmtree(box);
mkdir(box);
cd(box);
mkdir(fullfile(box, 'dir'));
mkdir(fullfile(box, 'empty'));
vt_writefile(fullfile(box, 'f0'), '');
vt_writefile(fullfile(box, 'f1.txt'), sprintf('hello\n'));
vt_writefile(fullfile(box, 'dir', 'inner'), 'inner');
vt_writefile(fullfile(box, 'ro'), 'ro');
vt_setwritable(fullfile(box, 'ro'), false);
vt_writefile([box '/caf' char(233) '.txt'], 'latin-1 name');
vt_writefile(fullfile(box, [char([206 187]) '.bin']), repmat('x', 1, 300));
end

function a = randomArg(fn)
files = any(strcmp(fn, {'StampRead', 'StampWrite', 'Absolutize', 'ChangeLength', 'MoveEntry'}));
switch randi(12)
    case 1
        a = randomName(files);
    case 2
        a = randomName(files);
    case 3
        a = randomKey();
    case 4
        a = randomKey();
    case 5
        a = randomValues(randomClass(), randomSize());
    case 6
        a = randomValues(randomClass(), [1 1]);
    case 7
        % A cell array of names, values and never-filled cells.
        a = cell(randomSize(3));
        for i = 1:numel(a)
            if rand() < 0.7
                if rand() < 0.5
                    a{i} = randomName(files);
                else
                    a{i} = randomValues(randomClass(), randomSize());
                end
            end
        end
    case 8
        a = struct('a', {1, 'x'}, 'b', {[], {}});
    case 9
        a = @sin;
    case 10
        a = sparse(randi([0 1], randi([0 4]), randi([0 4])) .* randomValues('double', [1 1]));
        if rand() < 0.3
            a = a ~= 0;  % NaN counts as true
        end
    case 11
        % A date vector, or a raw time
        if rand() < 0.5
            a = [pick({1601, 1970, 2021, 30827, 1900}) randi(13) randi(31) randi(24) - 1 ...
                 randi(60) - 1 pick({0, 45.12, 59.9996, NaN})];
        else
            a = pick({uint64(0), uint64(125911584000000000), intmax('uint64'), uint64(1)});
        end
    otherwise
        a = pick({[], '', {}, zeros(1, 0), zeros(0, 3), int8([]), true, -0, NaN, Inf});
end
end

function c = randomClass()
c = pick({'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', ...
          'int64', 'uint64', 'logical', 'char'});
end

function s = randomSize(cap)
if nargin < 1
    cap = 5;
end
switch randi(5)
    case 1
        s = [1 1];
    case 2
        s = [1 randi([0 cap])];
    case 3
        s = [randi([0 cap]) 1];
    case 4
        s = [randi([0 2]) randi([0 2]) randi([0 2])];
    otherwise
        s = [0 0];
end
end

function a = randomValues(cls, sz)
specials = [0, -0, 1, -1, 2.9, -2.9, 3, 5, 7, 97, 122, NaN, Inf, -Inf, 1e19, -1e19, ...
            2^63, -2^63, 255, 256, 65535];
n = prod(sz);
v = specials(randi(numel(specials), 1, n));
switch cls
    case 'logical'
        a = reshape(rand(1, n) < 0.5, sz);
    case 'char'
        a = reshape(char(pick({'a', 'e', 'f', 'z', 'H', 'A', ' '}, n)), sz);
    otherwise
        if ~any(strcmp(cls, {'double', 'single'}))
            % Integer extremes besides the small values.
            w = double(intmin(cls)) + (double(intmax(cls)) - double(intmin(cls))) * (rand(1, n) < 0.5);
            use = rand(1, n) < 0.3;
            v(use) = w(use);
        end
        a = reshape(cast(v, cls), sz);
        if any(strcmp(cls, {'double', 'single'})) && rand() < 0.15 && ~isempty(a)
            a = complex(a, a);
        end
end
end

function k = randomKey()
% Each function's letters in both cases, a letter beyond ASCII, and empty.
k = pick({'a', 'e', 'f', 'A', 'E', 'F', 's', 'set', 'S', 'm', 'move', 'M', 'l', 'u', 'U', ...
          'w', 'W', 'n', 'N', 'c', 'C', 'x', '', char(0), 'Local', 'full', char([197 129]), ...
          char(233), 'force'});
end

function name = randomName(long)
% Names of the sandbox, non-ASCII, a stray byte, NUL, and long runs; no
% absolute path and no '/' but between entries of the sandbox, so that no
% name leads outside.
pieces = {'f0', 'f1.txt', 'dir', 'dir/inner', 'empty', 'ro', 'missing', 'new', 'dir/new', ...
          '.', '..', ['caf' char(233) '.txt'], [char([206 187]) '.bin'], char([240 159 152 128]), ...
          ['f1.txt' char(0) 'junk'], '\\?\', '\\server\share', ' '};
name = pick(pieces);
if rand() < 0.2
    name = [name pick(pieces)];
end
if long && rand() < 0.05
    name = repmat('a', 1, pick({255, 8191, 8192, 70000}));
end
end

function v = pick(options, n)
if nargin < 2
    v = options{randi(numel(options))};
else
    v = [options{randi(numel(options), 1, n)}];
end
end
