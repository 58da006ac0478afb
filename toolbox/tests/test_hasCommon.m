function test_hasCommon()
% hasCommon as a user of this host sees it: the first call after loading,
% the matching rule of every class, NaN payloads and signs, logical runs of
% every length, empty arrays, the output, and the errors in their order.

isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
id = 'Vantrel:hasCommon:';

%% The first call after loading runs the NaN self-test, silently when it passes
clear('hasCommon');
vt_error(@() hasCommon(1, 2, 3), [id 'BadNInput'], '*** hasCommon[mex]: 2 inputs required.', ...
    'first call after loading: self-test, then the input count');
clear('hasCommon');
printed = evalc('tf = hasCommon([1 NaN], NaN);');
vt_equal(printed, '', 'a passing self-test prints nothing');
vt_equal(tf, true, 'first call after loading answers');
vt_skip(['this host''s NaN cannot be made unsound; the failing self-test is ', ...
    'proved in the native and Windows tiers'], 'self-test failure');

%% Double and single: IEEE equality, and NaN matches any NaN
% {A, B, answer}
floatCases = {
    [1 2 3],        [3; 4],             true
    [1 2],          [3 4 5],            false
    [NaN 1],        [2 NaN],            true
    NaN,            1,                  false
    NaN,            Inf,                false
    NaN,            -Inf,               false
    Inf,            Inf,                true
    -Inf,           Inf,                false
    -0,             0,                  true
    [0 1],          [2 -0 3],           true
    [NaN 5],        5,                  true
    [NaN NaN],      [1 2 3],            false
    [NaN 3],        [1 2 3],            true
    [1 2 3 NaN],    [4 5 6 7 8 NaN],    true
    [1 2 3],        [4 5 6 7 3],        true
    1,              1 + 2^-23,          false
    [],             1,                  false
    [],             NaN,                false
    zeros(0, 3),    zeros(3, 0),        false
    };
for n = 1:size(floatCases, 1)
    [a, b, answer] = floatCases{n, :};
    expectCommon(a, b, answer, sprintf('double case %d', n));
    expectCommon(single(a), single(b), answer, sprintf('single case %d', n));
end
expectCommon(realmin * eps, [0 -0], false, 'smallest double subnormal is not 0');
expectCommon(realmin('single') * eps('single'), single([0 -0]), false, ...
    'smallest single subnormal is not 0');

%% NaNs of any sign and payload match each other
% Bit patterns as [low high] 32-bit words.
doubleNaNs = {[0 hex2dec('7FF80000')], [0 hex2dec('FFF80000')], [1 hex2dec('7FF80000')], ...
              [1 hex2dec('7FF00000')], [hex2dec('FFFFFFFF') hex2dec('FFFFFFFF')], ...
              [1954 hex2dec('7FF00000')]};
singleNaNs = {'7FC00000', 'FFC00000', '7FC00001', '7F800001', 'FFFFFFFF', '7FA00000'};
numbers = [Inf -Inf 0 -0 1];
for i = 1:numel(doubleNaNs)
    x = typecast(uint32(doubleNaNs{i}), 'double');
    for j = 1:numel(doubleNaNs)
        y = typecast(uint32(doubleNaNs{j}), 'double');
        expectCommon(x, [1 y], true, sprintf('double NaN %d and NaN %d', i, j));
    end
    expectCommon(x, numbers, false, sprintf('double NaN %d and numbers', i));
end
for i = 1:numel(singleNaNs)
    x = typecast(uint32(hex2dec(singleNaNs{i})), 'single');
    for j = 1:numel(singleNaNs)
        y = typecast(uint32(hex2dec(singleNaNs{j})), 'single');
        expectCommon(x, [single(1) y], true, sprintf('single NaN %s and NaN %s', ...
            singleNaNs{i}, singleNaNs{j}));
    end
    expectCommon(x, single(numbers), false, sprintf('single NaN %s and numbers', singleNaNs{i}));
end
if isOctave
    expectCommon(NA, NaN, true, 'Octave NA matches NaN');
    expectCommon(single(NA), single(-NaN), true, 'Octave single NA matches -NaN');
end

%% Integer classes: equal values at the class's own width
intClasses = {'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', 'int64', 'uint64'};
for k = 1:numel(intClasses)
    c = intClasses{k};
    as = @(v) cast(v, c);
    lo = intmin(c);
    hi = intmax(c);
    % {A, B, answer}
    cases = {
        as([1 2 3]),    as([3 4]),      true
        as([1 2]),      as([3 4 5]),    false
        lo,             lo,             true
        hi,             hi,             true
        lo,             hi,             false
        [hi as(0)],     [lo as(7) hi],  true
        as([]),         as(0),          false
        };
    for n = 1:size(cases, 1)
        [a, b, answer] = cases{n, :};
        expectCommon(a, b, answer, sprintf('%s case %d', c, n));
    end
end
% Values that share their low byte, or that are equal once made double.
expectCommon(int16(321), int16([65 16641]), false, 'int16 sharing a low byte');
expectCommon(uint16(256), uint16(0), false, 'uint16 256 and 0');
expectCommon(int32(65536), int32([0 1]), false, 'int32 65536 and 0');
expectCommon(uint32(4294967295), uint32(16777215), false, 'uint32 differing in the top byte');
twoTo53 = [0 2097152];
for c = {'int64', 'uint64'}
    x = typecast(uint32(twoTo53), c{1});
    y = typecast(uint32(twoTo53 + [1 0]), c{1});
    expectCommon(x, y, false, [c{1} ' 2^53 and 2^53+1']);
    expectCommon([y x], y, true, [c{1} ' 2^53+1 and itself']);
end

%% Char: character codes of this host's width
expectCommon('abc', 'xyzc', true, 'char abc and xyzc');
expectCommon('abc', 'xyz', false, 'char abc and xyz');
% In Octave a char array holds UTF-8 bytes and bytes are compared:
% e-acute (C3 A9) and a-tilde (C3 A3) share their first byte.
eAcute = char([195 169]);
aTilde = char([195 163]);
if isOctave
    expectCommon(eAcute, aTilde, true, 'Octave: UTF-8 characters sharing a byte');
    expectCommon(eAcute, 'abc', false, 'Octave: UTF-8 bytes and ASCII');
else
    expectCommon(char(233), char(227), false, 'MATLAB: different code units');
    expectCommon(char(353), 'a', false, 'MATLAB: code unit 353 shares no byte with a');
end

%% Long arrays: each search strategy, and the probe lengths where it changes
% Odd probe values against even scanned ones (wrapping at 8 bits), then
% with one match at the end; every class of the host, char included in its
% own width (UTF-8 bytes in Octave).
numericClasses = [intClasses, {'double', 'single', 'char'}];
for k = 1:numel(numericClasses)
    c = numericClasses{k};
    for nProbe = [1 8 9 24 25 48 49 200 1000]
        probe = asClass(1:2:2 * nProbe, c);
        scanned = asClass(mod(2:2:4 * nProbe + 600, 256), c);
        label = sprintf('%s, %d probe elements', c, nProbe);
        expectCommon(probe, scanned, false, label);
        scanned(end) = probe(end);
        expectCommon(probe, scanned, true, [label ', a match at the end']);
        scanned(1) = probe(1);
        expectCommon(probe, scanned, true, [label ', a match at the start']);
    end
end
for c = {'double', 'single'}
    odd = cast(1:2:399, c{1});
    even = cast(2:2:4000, c{1});
    expectCommon([odd -0], [even 0], true, [c{1} ': -0 and +0 among many']);
    expectCommon([odd NaN], [even -NaN], true, [c{1} ': NaN and -NaN among many']);
    expectCommon([odd NaN], [even Inf -Inf], false, [c{1} ': NaN and infinities among many']);
    expectCommon([odd 0], [even realmin(c{1}) * eps(c{1})], false, ...
        [c{1} ': zero and the smallest subnormal among many']);
    % Multiples of a power of two, and values differing only in the exponent.
    expectCommon(odd * 2^20, even * 2^20, false, [c{1} ': multiples of 2^20']);
    expectCommon(1.5 * 2.^(0:2:80), 1.5 * 2.^(1:2:81), false, ...
        [c{1} ': equal mantissas, other exponents']);
end
for c = {'int64', 'uint64', 'int32', 'uint32'}
    % Values that differ only in their top byte.
    bits = 8 * numel(typecast(zeros(1, 1, c{1}), 'uint8'));
    low = bitshift(uint64(1), bits - 8) - 1;
    odd = typecast(bitor(bitshift(uint64(1:2:255)', bits - 8), low), 'uint64');
    even = typecast(bitor(bitshift(uint64(0:2:254)', bits - 8), low), 'uint64');
    expectCommon(asClass(odd, c{1}), asClass(even, c{1}), false, [c{1} ': only the top byte differs']);
end
a = mod((1:2e5)' * 7919, 2e5) * 2 + 1;
b = a + 1;
expectCommon(a, b, false, 'double: 2e5 odd and 2e5 even values');
b(1e5) = a(2e5);
expectCommon(a, b, true, 'double: 2e5 and 2e5, one match in the middle');
vt_skip(['a host that refuses mxMalloc cannot be made here; the fall back to the ', ...
    'direct comparison is proved in the native and Windows tiers'], 'memory refused');

%% Logical: elements match by truth
% {A, B, answer}
logicalCases = {
    true,                   [false false],          false
    [true false],           false,                  true
    true,                   true,                   true
    false,                  false,                  true
    [true true],            [false false false],    false
    [false false],          [true true true],       false
    [false true],           [true true true],       true
    true(0, 0),             [true false],           false
    };
for n = 1:size(logicalCases, 1)
    [a, b, answer] = logicalCases{n, :};
    expectCommon(a, b, answer, sprintf('logical case %d', n));
end
% Runs of every length up to 40, with one element of the other truth at
% every position or none.
for len = 1:40
    for background = [false true]
        run = repmat(background, 1, len);
        ok = vt_equal(hasCommon(~background, run), false, ...
            sprintf('logical run of %d, no other truth', len));
        for pos = 1:len
            x = run;
            x(pos) = ~background;
            ok = ok && hasCommon(~background, x) && hasCommon(x, ~background);
        end
        vt_check(ok, sprintf('logical run of %d (%d): the other truth at every position', ...
            len, background));
    end
end

%% Shapes play no part; empty arrays share nothing
expectCommon(reshape(uint16(1:8), 2, 2, 2), uint16(8), true, '2x2x2 uint16 and its last');
expectCommon(reshape(uint16(1:8), 2, 2, 2), uint16(9), false, '2x2x2 uint16 and 9');
allClasses = [intClasses, {'double', 'single', 'char', 'logical'}];
for k = 1:numel(allClasses)
    c = allClasses{k};
    zero = feval(c, 0);
    empty = zero([]);
    expectCommon(empty, zero, false, [c ': empty and a zero']);
    expectCommon(reshape(empty, 0, 3), reshape(empty, 3, 0), false, [c ': two empties']);
    expectCommon(zero, zero, true, [c ': zero and zero']);
end

%% Output
tf = hasCommon([1 2], 2);
vt_equal(tf, true, 'one output: logical true');
clear('ans');
hasCommon([1 2], 3);
if vt_check(exist('ans', 'var') == 1, 'no output requested: ans set')
    vt_equal(ans, false, 'no output requested: false in ans');  %#ok<NOANS>
end
hasCommon([1 2], 1);
vt_equal(ans, true, 'no output requested: true in ans');  %#ok<NOANS>

%% Errors, in the order they are checked
nInput = '*** hasCommon[mex]: 2 inputs required.';
notMatching = '*** hasCommon[mex]: Both inputs must have the same class.';
complexOrSparse = '*** hasCommon[mex]: Complex and sparse arrays are not handled.';
badClass = '*** hasCommon[mex]: Inputs must be numeric, CHAR or LOGICAL.';

vt_error(@() hasCommon(), [id 'BadNInput'], nInput, 'no input');
vt_error(@() hasCommon(1), [id 'BadNInput'], nInput, 'one input');
vt_error(@() hasCommon(1, 2, 3), [id 'BadNInput'], nInput, 'three inputs');
vt_error(@twoOutputsThreeInputs, [id 'BadNInput'], nInput, 'three inputs, two outputs');
vt_error(@twoOutputs, [id 'BadNOutput'], '*** hasCommon[mex]: 1 output allowed.', ...
    'two outputs, mismatched classes');

mismatched = {
    int8(-1),       uint8(255)
    {1},            1
    1,              {1}
    1,              single(1)
    true,           1
    'a',            97
    'a',            uint16(97)
    [],             single([])
    1i,             int8(1)
    single(1),      sparse(1)
    sparse(true),   1
    @sin,           1
    };
for n = 1:size(mismatched, 1)
    vt_error(@() hasCommon(mismatched{n, :}), [id 'NotMatchingClass'], notMatching, ...
        sprintf('%s and %s', class(mismatched{n, 1}), class(mismatched{n, 2})));
end

vt_error(@() hasCommon(1, 1i), [id 'Complex'], complexOrSparse, 'B complex');
vt_error(@() hasCommon(complex(1, 0), 1), [id 'Complex'], complexOrSparse, ...
    'A complex with a zero imaginary part');
vt_error(@() hasCommon(single(1i), single(1)), [id 'Complex'], complexOrSparse, ...
    'single complex');
vt_error(@() hasCommon(sparse(1), 1), [id 'Complex'], complexOrSparse, 'A sparse');
vt_error(@() hasCommon(1, sparse([0 1])), [id 'Complex'], complexOrSparse, 'B sparse');
vt_error(@() hasCommon(sparse(1), sparse(1)), [id 'Complex'], complexOrSparse, 'both sparse');
vt_error(@() hasCommon(true, sparse(true)), [id 'Complex'], complexOrSparse, 'sparse logical');

vt_error(@() hasCommon({1, 2}, {3}), [id 'BadClass'], badClass, 'two cell arrays');
vt_error(@() hasCommon({}, {}), [id 'BadClass'], badClass, 'two empty cell arrays');
vt_error(@() hasCommon(struct('v', 1), struct('w', {1, 2})), [id 'BadClass'], badClass, ...
    'two structs');
vt_error(@() hasCommon(@sin, @cos), [id 'BadClass'], badClass, 'two function handles');
end

function expectCommon(a, b, answer, label)
% The answer in both orders of the inputs, as a logical scalar.
vt_equal(hasCommon(a, b), answer, label);
vt_equal(hasCommon(b, a), answer, [label ' (inputs swapped)']);
end

function x = asClass(v, c)
% Values of the width of class c, wrapping; signed classes and char by the
% bit patterns of the unsigned values.
switch c
    case {'double', 'single'}
        x = cast(v, c);
    case 'char'
        x = char(mod(v, 256));
    otherwise
        unsignedClass = strrep(c, 'int', 'uint');
        unsignedClass = strrep(unsignedClass, 'uuint', 'uint');
        x = typecast(cast(v, unsignedClass), c);
        x = reshape(x, size(v));
end
end

function twoOutputs()
[a, b] = hasCommon(int8(1), 1); %#ok<ASGLU>
end

function twoOutputsThreeInputs()
[a, b] = hasCommon(1, 2, 3); %#ok<ASGLU>
end
