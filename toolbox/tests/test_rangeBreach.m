function test_rangeBreach()
% rangeBreach as a user of this host sees it: every accepted class, the
% keys, NaN and infinite limits, magnitudes, char, matrices, sparse and
% complex arrays, the outputs, and the errors in the order they are checked.

isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;

%% Limits in either order, with and without key e
expectIndex([3 5 7], 3, 7, {}, 0, 'limits 3, 7');
expectIndex([3 5 7], 3, 7, {'e'}, 1, 'limits 3, 7, key e');
expectIndex([3 5 7], 7, 3, {}, 0, 'limits 7, 3');
expectIndex([3 5 7], 7, 3, {'e'}, 1, 'limits 7, 3, key e');

%% Every accepted class at its own width, beyond and at-or-beyond
% Key f, and key a on unsigned classes and char, change nothing here.
classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', ...
           'int32', 'uint32', 'int64', 'uint64', 'char'};
for k = 1:numel(classes)
    c = classes{k};
    as = @(v) feval(c, v);
    if isfloat(as(0))
        lo = -realmax(c);
        hi = realmax(c);
        aboveLo = lo + eps(lo);
        belowHi = hi - eps(hi);
    elseif ischar(as(0))
        lo = char(0);
        if isOctave
            hi = char(255);     % a byte
        else
            hi = char(65535);   % a UTF-16 code unit
        end
        aboveLo = char(double(lo) + 1);
        belowHi = char(double(hi) - 1);
    else
        lo = intmin(c);
        hi = intmax(c);
        aboveLo = lo + as(1);
        belowHi = hi - as(1);
    end
    % {array, first limit, second limit, index beyond, index at-or-beyond}
    cases = {
        as([5 2 9 7]),      as(2),   as(9),   0, 2
        as([5 2 9 7]),      as(9),   as(2),   0, 2
        as([5 9 10 1]),     as(2),   as(9),   3, 2
        as([5 6 1 10]),     as(9),   as(2),   3, 3
        as([4 4 5]),        as(4),   as(4),   3, 1
        [hi lo],            lo,      hi,      0, 1
        [aboveLo belowHi],  lo,      hi,      0, 0
        hi,                 lo,      belowHi, 1, 1
        lo,                 hi,      aboveLo, 1, 1
        [aboveLo lo],       lo,      hi,      0, 2
        as(zeros(1, 0)),    lo,      hi,      0, 0
        };
    unsignedClass = ischar(lo) || (isinteger(lo) && intmin(c) == 0);
    for n = 1:size(cases, 1)
        [x, a, b, beyond, atOrBeyond] = cases{n, :};
        label = sprintf('%s case %d', c, n);
        expectIndex(x, a, b, {}, beyond, label);
        expectIndex(x, a, b, {'f'}, beyond, [label ', key f']);
        expectIndex(x, a, b, {'e'}, atOrBeyond, [label ', key e']);
        expectIndex(x, a, b, {'e', 'f'}, atOrBeyond, [label ', keys e f']);
        if unsignedClass
            expectIndex(x, a, b, {'a'}, beyond, [label ', key a']);
            expectIndex(x, a, b, {'a', 'e'}, atOrBeyond, [label ', keys a e']);
        end
    end
end

%% Long arrays: a hit on either side of each block edge, in every class
% The scans test blocks of 1 KB at once; each hit must still be the first.
n = 3000;
edges = [1 127 128 129 255 256 257 511 512 513 1023 1024 1025 2048 2049 n];
for k = 1:numel(classes)
    c = classes{k};
    as = @(v) feval(c, v);
    base = mod((1:n) * 7, 50) + 10;
    signedClass = ~ischar(as(0)) && (isfloat(as(0)) || intmin(c) < 0);
    if isfloat(as(0))
        base(5:7:end) = Inf;    % passed over under key f
        base(3:11:end) = NaN;   % never found
    end
    for p = edges
        x = as(base);
        x(p) = as(101);
        keys = {};
        if isfloat(x)
            keys = {'f'};
        end
        expectIndex(x, as(0), as(100), keys, p, sprintf('%s, 101 at %d', c, p));
        x(p) = as(100);
        expectIndex(x, as(100), as(0), [keys {'e'}], p, sprintf('%s, 100 at %d, key e', c, p));
        if signedClass
            % Negative elements lie within by magnitude only.
            y = base;
            y(2:2:end) = -y(2:2:end);
            y(p) = -101;
            expectIndex(as(y), as(0), as(100), [keys {'a'}], p, ...
                sprintf('%s, -101 at %d, key a', c, p));
        end
    end
end

%% Double and single: equal, infinite and NaN limits, key f, magnitudes
% {array, first limit, second limit, keys, index}
floatCases = {
    [NaN 4 5],        4,    4,    {},              3
    [NaN 4 5],        4,    4,    {'e'},           2
    [NaN Inf 4],      4,    4,    {'f'},           0
    [NaN -Inf 4 6],   4,    4,    {'e', 'f'},      3
    [1 Inf],          0,    10,   {},              2
    [1 Inf],          0,    10,   {'f'},           0
    [1 Inf 11],       0,    10,   {'f'},           3
    [NaN 5],          0,    10,   {},              0
    [NaN 5],          0,    10,   {'f'},           0
    [NaN 5],          0,    10,   {'e'},           0
    [1 -Inf Inf],     -Inf, Inf,  {},              0
    [1 -Inf Inf],     -Inf, Inf,  {'e'},           2
    [1 -Inf Inf],     -Inf, Inf,  {'e', 'f'},      0
    [1 10],           NaN,  5,    {},              2
    [1 10],           5,    NaN,  {},              1
    [10 1],           5,    NaN,  {},              2
    [1 10],           NaN,  NaN,  {},              0
    [1 10],           NaN,  NaN,  {'e'},           0
    [4 5],            NaN,  5,    {'e'},           2
    [6 5],            5,    NaN,  {'e'},           2
    [-4 3],           0,    5,    {},              1
    [-4 3],           0,    5,    {'a'},           0
    [-7 3],           0,    5,    {'a'},           1
    [3 -5],           0,    5,    {'a', 'e'},      2
    2,                -3,   -1,   {'a'},           1
    -2,               -3,   -1,   {},              0
    [-Inf 1],         0,    5,    {'a'},           1
    [-Inf 1],         0,    5,    {'a', 'f'},      0
    [NaN -1],         0,    5,    {'a'},           0
    [Inf 7],          0,    7,    {'f', 'e'},      2
    [Inf 7],          0,    7,    {'e', 'f', 'e'}, 2
    [-Inf -7],        0,    7,    {'f', 'e', 'a'}, 2
    };
for n = 1:size(floatCases, 1)
    [x, a, b, keys, index] = floatCases{n, :};
    label = sprintf('floating case %d', n);
    expectIndex(x, a, b, keys, index, ['double ' label]);
    expectIndex(single(x), single(a), single(b), keys, index, ['single ' label]);
    expectIndex(sparse(x), a, b, keys, index, ['sparse ' label]);
end

%% Magnitudes of signed integers, the most negative value included
signedClasses = {'int8', 'int16', 'int32', 'int64'};
for k = 1:numel(signedClasses)
    c = signedClasses{k};
    lo = intmin(c);
    hi = intmax(c);
    zero = feval(c, 0);
    expectIndex(lo, lo, hi, {}, 0, [c ' intmin within its own range']);
    expectIndex(lo, lo, hi, {'a'}, 1, [c ' magnitude of intmin above intmax']);
    expectIndex(lo, lo, hi, {'a', 'e'}, 1, [c ' magnitude of intmin, key e']);
    expectIndex(-hi, zero, hi, {'a'}, 0, [c ' magnitude of -intmax']);
    expectIndex(-hi, zero, hi, {'a', 'e'}, 1, [c ' magnitude of -intmax, key e']);
end
% {array, first limit, second limit, keys, index}: limits are not made
% absolute; a negative upper limit lies below every magnitude, a negative
% lower limit below none.
i16 = @int16;
i32 = @int32;
magnitudeCases = {
    i16([-4 3]),    i16(0),    i16(5),   {},         1
    i16([-4 3]),    i16(0),    i16(5),   {'a'},      0
    i16([-7 3]),    i16(0),    i16(5),   {'a'},      1
    i32([0 3]),     i32(-5),   i32(-1),  {'a'},      1
    i32([0 3]),     i32(-5),   i32(0),   {'a'},      2
    i32([0 3]),     i32(-5),   i32(0),   {'a', 'e'}, 1
    i32([0 3 -5]),  i32(-1),   i32(5),   {'a', 'e'}, 3
    i32([0 3 -4]),  i32(-1),   i32(5),   {'a', 'e'}, 0
    i32([3 -5]),    i32(-9),   i32(4),   {},         0
    i32([3 -5]),    i32(-9),   i32(4),   {'a'},      2
    };
for n = 1:size(magnitudeCases, 1)
    [x, a, b, keys, index] = magnitudeCases{n, :};
    expectIndex(x, a, b, keys, index, sprintf('magnitude case %d', n));
end

%% Char: unsigned code units of this host's width
expectIndex('Hello', 'a', 'z', {}, 1, 'char H below a');
expectIndex('hello', 'a', 'z', {}, 0, 'char hello within a..z');
expectIndex('jazz', 'z', 'a', {'e'}, 2, 'char on a limit, key e');
expectIndex(char(100), char(0), char(150), {}, 0, 'char above 127 is unsigned');
% In Octave a character outside ASCII is more than one element: the index
% counts bytes there, as it counts code units in MATLAB.
expectIndex(['a' char([195 169]) 'b'], 'a', 'b', {}, 2, 'char above b');
expectIndex('aXbYc', 'a', 'c', {'a', 'f'}, 2, 'keys a and f on char');

%% Matrices are scanned down their columns
expectIndex(magic(3), 2, 8, {}, 4, 'magic(3): the 1 at row 1, column 2');
expectIndex(int32([1 3 99; 2 4 6]), int32(0), int32(10), {}, 5, 'int32 2x3 matrix');
cube = zeros(2, 2, 2, 'uint8');
cube(1, 2, 2) = 200;
expectIndex(cube, uint8(0), uint8(100), {}, 7, '2x2x2 array');

%% Empty arrays find nothing, whatever the keys
for k = 1:numel(classes)
    c = classes{k};
    one = feval(c, 1);
    expectIndex(feval(c, zeros(0, 0)), one, one, {}, 0, [c ' 0x0']);
    expectIndex(feval(c, zeros(0, 3)), one, one, {'a', 'e', 'f'}, 0, [c ' 0x3, keys a e f']);
end

%% Sparse arrays answer as their full form
% {full matrix, first limit, second limit, keys, index}
sparseCases = {
    zeros(3),               1,    2,   {},    1
    zeros(3),               -1,   1,   {},    0
    zeros(3),               0,    1,   {'e'}, 1
    eye(3),                 0.5,  2,   {},    2
    [5 0; 0 0],             1,    4,   {},    1
    [1 0 0; 1 0 9],         0,    5,   {},    6
    [1 0 0; 1 0 9],         0,    5,   {'e'}, 3
    [2 0; 3 4],             1,    5,   {},    3
    [7; 0; 8],              6,    9,   {},    2
    [1 9; 0 9],             0,    5,   {},    3
    [1 9; 0 9],             0.5,  5,   {},    2
    [1 0; 0 2],             -1,   3,   {},    0
    [Inf 0 2],              -1,   1,   {'f'}, 3
    [-7 0],                 1,    8,   {'a'}, 2
    [-9 0],                 1,    8,   {'a'}, 1
    [-7 0 9],               NaN,  8,   {'a'}, 3
    zeros(0, 0),            1,    2,   {},    0
    zeros(3, 0),            1,    2,   {},    0
    };
for n = 1:size(sparseCases, 1)
    [x, a, b, keys, index] = sparseCases{n, :};
    label = sprintf('sparse case %d', n);
    expectIndex(x, a, b, keys, index, ['full ' label]);
    expectIndex(sparse(x), a, b, keys, index, label);
end
% A sparse limit without a stored value is 0.
expectIndex([2 7], sparse(0), 5, {}, 2, 'sparse zero as first limit');
expectIndex([2 7], 1, sparse(0), {'a'}, 1, 'sparse zero as second limit');
expectIndex(sparse([0 7]), sparse(3), sparse(0), {}, 2, 'sparse array and limits');

%% Complex arrays and limits: real parts only
z = [1+100i, 4-100i];
expectIndex(z, 0, 5, {}, 0, 'complex within by real parts');
expectIndex(z, 0, 4, {'e'}, 2, 'complex on a limit by real part');
expectIndex(z, 0, complex(3, 1000), {}, 2, 'complex limit by real part');
if isOctave
    vt_skip('Octave has no complex integers', 'complex int16');
else
    expectIndex(complex(int16([3 6]), int16([-100 0])), int16(0), int16(6), {'a'}, 0, ...
        'complex int16 by real parts');
end

%% Keys: only the first character counts
expectIndex([3 5 7], 3, 7, {''}, 0, 'empty key ignored');
expectIndex([3 5 7], 3, 7, {char(zeros(1, 0)), 'e'}, 1, 'key after an empty key read');
expectIndex([3 5 7], 3, 7, {'elephant'}, 1, 'elephant acts as e');
expectIndex(int16([-4 3]), int16(0), int16(5), {'abc'}, 0, 'abc acts as a');
expectIndex([1 Inf], 0, 10, {'finite'}, 0, 'finite acts as f');

%% Outputs
tf = rangeBreach([3 5 7], 3, 7);
vt_equal(tf, false, 'one output: logical false');
clear('ans');
rangeBreach([3 5 7], 4, 7);
if vt_check(exist('ans', 'var') == 1, 'no output requested: ans set')
    vt_equal(ans, true, 'no output requested: flag in ans');  %#ok<NOANS>
end
rangeBreach([3 5 7], 3, 7);
vt_equal(ans, false, 'no output requested: false flag in ans');  %#ok<NOANS>

%% Errors, in the order they are checked
id = 'Vantrel:rangeBreach:';
nInput = '*** rangeBreach[mex]: 3 inputs required.';
keyNotChar = '*** rangeBreach[mex]: Control key must be a CHAR.';
keyLetter = '*** rangeBreach[mex]: Control key must be one of the keys e, a and f.';
notScalar = '*** rangeBreach[mex]: Limits must be scalar.';
mixed = '*** rangeBreach[mex]: Limits and array must be the same type.';
badClass = '*** rangeBreach[mex]: Class not accepted: ';

vt_error(@() rangeBreach(), [id 'BadNInput'], nInput, 'no input');
vt_error(@() rangeBreach(1), [id 'BadNInput'], nInput, 'one input');
vt_error(@() rangeBreach(1, 2), [id 'BadNInput'], nInput, 'two inputs');
vt_error(@threeOutputs, [id 'BadNOutput'], '*** rangeBreach[mex]: 2 outputs allowed.', ...
    'three outputs');

for key = {'A', 'E', 'F', 'b', ' e'}
    vt_error(@() rangeBreach([3 5 7], 3, 7, key{1}), [id 'BadInput_Control'], keyLetter, ...
        ['key ''' key{1} '''']);
end
notChar = {101, [], true, {'e'}};
for k = 1:numel(notChar)
    vt_error(@() rangeBreach([3 5 7], 3, 7, notChar{k}), [id 'BadInput_Control'], ...
        keyNotChar, sprintf('key of class %s', class(notChar{k})));
end
vt_error(@() rangeBreach(1, 0, 2, 'x', 1), [id 'BadInput_Control'], keyLetter, ...
    'keys in order: bad letter first');
vt_error(@() rangeBreach(1, 0, 2, 1, 'x'), [id 'BadInput_Control'], keyNotChar, ...
    'keys in order: number first');
vt_error(@() rangeBreach(1, 0, 2, 'e', 'q'), [id 'BadInput_Control'], keyLetter, ...
    'a bad key after a good one');
vt_error(@() rangeBreach([3 5 7], [1 2], 3, 'x'), [id 'BadInput_Control'], keyLetter, ...
    'bad key before limits that are not scalar');
vt_error(@() rangeBreach(int8(1), 1, 2, 'Z'), [id 'BadInput_Control'], keyLetter, ...
    'bad key before mixed classes');

vt_error(@() rangeBreach([3 5 7], [1 2], 3), [id 'LimitsNotScalar'], notScalar, ...
    'first limit 1x2');
vt_error(@() rangeBreach([3 5 7], 1, []), [id 'LimitsNotScalar'], notScalar, ...
    'second limit empty');
vt_error(@() rangeBreach(int8([1 2]), [1 2], int8(1)), [id 'LimitsNotScalar'], notScalar, ...
    'limits not scalar before mixed classes');

vt_error(@() rangeBreach(int8([1 2]), 1, 2), [id 'MixedClasses'], mixed, ...
    'int8 array, double limits');
vt_error(@() rangeBreach([1 2], 1, single(2)), [id 'MixedClasses'], mixed, ...
    'double array, single second limit');
vt_error(@() rangeBreach(uint8(1), int8(0), int8(2)), [id 'MixedClasses'], mixed, ...
    'uint8 array, int8 limits');
vt_error(@() rangeBreach('abc', 97, 122), [id 'MixedClasses'], mixed, ...
    'char array, double limits');
vt_error(@() rangeBreach([true false], 1, 1), [id 'MixedClasses'], mixed, ...
    'logical array, double limits');
vt_error(@() rangeBreach({1, 2}, 1, 1), [id 'MixedClasses'], mixed, ...
    'cell array, double limits');

vt_error(@() rangeBreach([true false], true, false), [id 'BadClass'], [badClass 'logical'], ...
    'logical array');
vt_error(@() rangeBreach(sparse([true false]), sparse(true), sparse(false)), [id 'BadClass'], ...
    [badClass 'logical'], 'sparse logical array');
vt_error(@() rangeBreach(true(0, 0), true, true, 'e'), [id 'BadClass'], ...
    [badClass 'logical'], 'empty logical array');
vt_error(@() rangeBreach({1, 2}, {1}, {2}), [id 'BadClass'], [badClass 'cell'], 'cell array');
s = struct('v', {1, 2});
vt_error(@() rangeBreach(s, s(1), s(2)), [id 'BadClass'], [badClass 'struct'], ...
    'struct array');
vt_error(@() rangeBreach(@sin, @cos, @tan), [id 'BadClass'], [badClass 'function_handle'], ...
    'function handle');
end

function expectIndex(x, first, second, keys, index, label)
% Both outputs: a logical flag that is true exactly when the index is not 0,
% and the index as a double.
[found, k] = rangeBreach(x, first, second, keys{:});
vt_equal(found, index ~= 0, [label ': flag']);
vt_equal(k, index, [label ': index']);
end

function threeOutputs()
[a, b, c] = rangeBreach(1, 0, 2); %#ok<ASGLU>
end
