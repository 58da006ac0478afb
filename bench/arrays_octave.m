function arrays_octave(which, repeats, pluginDir)
%ARRAYS_OCTAVE Time what an Octave user writes instead of the array plug-ins.
%   arrays_octave(which, repeats, pluginDir) builds the same data as
%   bench/range_bench.cpp (which = 'rangeBreach') or bench/arrays_bench.cpp
%   (which = 'hasCommon' or 'PackRow'; a cell of names runs several) and
%   times each alternative repeats times. When pluginDir is not empty, the
%   Octave build of the plug-in found there is timed on the same data.
%   Prints one line a measurement and one a result:
%     time LABEL SECONDS SECONDS ...
%     value LABEL NUMBER
%   Run by those benchmarks; nothing else.

if ischar(which)
    which = {which};
end
plugin = nargin > 2 && ~isempty(pluginDir);
if plugin
    addpath(pluginDir);
end
for w = 1:numel(which)
    switch which{w}
        case 'rangeBreach'
            rangeCases(repeats, plugin);
        case 'hasCommon'
            commonCases(repeats, plugin);
        case 'PackRow'
            packCases(repeats, plugin);
        otherwise
            error('arrays_octave: unknown function %s', which{w});
    end
end
end

% ---------------------------------------------------------------------------
% rangeBreach: one 10^7-element array a class; element n-9 of the double data
% is 2, and the data with infinities hold +-Inf at every 1000th element.

function rangeCases(repeats, plugin)
n = 1e7;
k = (1:n)';
x = mod(k * 7919, 10007) / 10007 - 0.5;
x(n - 9) = 2;
xInf = x;
xInf(1000:2000:end) = Inf;
xInf(2000:2000:end) = -Inf;
xs = single(x);
xi = int16(mod(k * 7919, 2001) - 1000);
clear k;

plain = @(x, lo, hi) find(x < lo | x > hi, 1);
atLimit = @(x, lo, hi) find(x <= lo | x >= hi, 1);
magnitude = @(x, lo, hi) find(abs(x) < lo | abs(x) > hi, 1);
finiteOnly = @(x, lo, hi) find((x < lo | x > hi) & isfinite(x), 1);
cases = {
    'double_full_scan',      x,    -3,    3,    '',  plain
    'double_found_near_end', x,    -1,    1,    '',  plain
    'double_found_early',    x,    -0.49, 0.49, '',  plain
    'double_key_e',          x,    -3,    3,    'e', atLimit
    'double_key_a',          x,    0,     3,    'a', magnitude
    'double_key_f',          xInf, -3,    3,    'f', finiteOnly
    'single_full_scan',      xs,   -3,    3,    '',  plain
    'int16_full_scan',       xi,   -2000, 2000, '',  plain
    'int16_key_a',           xi,   0,     1000, 'a', magnitude
    };
for c = 1:size(cases, 1)
    [label, data, lo, hi, key, alternative] = cases{c, :};
    lo = cast(lo, class(data));
    hi = cast(hi, class(data));
    idx = report(['range_' label '_find'], repeats, @() alternative(data, lo, hi));
    value(['range_' label '_find'], noneIsZero(idx));
    if plugin
        if isempty(key)
            keys = {};
        else
            keys = {key};
        end
        idx = report(['range_' label '_mex'], repeats, @() breachIndex(data, lo, hi, keys));
        value(['range_' label '_mex'], idx);
    end
end
end

function idx = breachIndex(x, lo, hi, keys)
[~, idx] = rangeBreach(x, lo, hi, keys{:});
end

function v = noneIsZero(idx)
if isempty(idx)
    v = 0;
else
    v = idx;
end
end

% ---------------------------------------------------------------------------
% hasCommon: the cases of bench/arrays_bench.cpp. An array a of n elements,
% odd values, and an array b of m, even values. Three kinds of data for the
% classes of 32 and 64 bits: random values of one range around 0 (from
% Octave's seeded generator, so not the native rows' values; 2^23 for
% single, 2^30 otherwise), the main rows; the same sorted (prefix sorted_),
% where a match at the end is one value above the range at the end of both;
% and the scrambled runs of the bench before (prefix runs_:
% 2*mod((0:n-1)*7919, n)+1, negated for a), which sort merges almost for
% free. uint8 and char: the runs, wrapping at 256; logical: a all true, b
% all false. A case plants a(n/2) at b(m/2), a(n) at b(m) or a(1) at
% b(101). Called as hasCommon(b, a) (the plug-in probes with the smaller)
% and any(ismember(b(:), a(:))), which sorts a.

function commonCases(repeats, plugin)
% The first calls load ismember's files and the plug-in (and run its
% self-test): not what a case measures.
any(ismember(1, 2));
if plugin
    hasCommon(1, 2);
end
classes = {'double', 'single', 'int32', 'int64', 'uint8', 'char', 'logical'};
sizes = [100 100; 1e3 1e3; 1e4 1e4; 1e5 1e5; 1e6 1e6; 10 1e7];
sizeNames = {'1e2x1e2', '1e3x1e3', '1e4x1e4', '1e5x1e5', '1e6x1e6', '10x1e7'};
whereNames = {'no_match', 'match_in_middle', 'match_at_end'};
for c = 1:numel(classes)
    for s = 1:size(sizes, 1)
        for w = 1:numel(whereNames)
            label = sprintf('%s_%s_%s', classes{c}, sizeNames{s}, whereNames{w});
            commonCase(label, classes{c}, sizes(s, 1), sizes(s, 2), whereNames{w}, ...
                'random', repeats, plugin);
        end
    end
end
commonCase('double_1e3x1e7_early_match', 'double', 1e3, 1e7, 'early_match', 'random', ...
    repeats, plugin);
% Large tables for the classes of 32 and 64 bits, either array the larger.
large = [1e6 1e7; 1e7 1e6; 1e7 1e7];
largeNames = {'1e6x1e7', '1e7x1e6', '1e7x1e7'};
for c = 1:4
    for s = 1:size(large, 1)
        for w = [1 3]
            label = sprintf('%s_%s_%s', classes{c}, largeNames{s}, whereNames{w});
            commonCase(label, classes{c}, large(s, 1), large(s, 2), whereNames{w}, ...
                'random', repeats, plugin);
        end
    end
end
% Sorted and runs data for the classes of 32 and 64 bits.
wide = [1e4 1e4; 1e5 1e5; 1e6 1e6; 1e7 1e7; 1e6 1e7; 1e7 1e6];
wideNames = {'1e4x1e4', '1e5x1e5', '1e6x1e6', '1e7x1e7', '1e6x1e7', '1e7x1e6'};
for kind = {'sorted', 'runs'}
    for c = 1:4
        for s = 1:size(wide, 1)
            for w = [1 3]
                label = sprintf('%s_%s_%s_%s', kind{1}, classes{c}, wideNames{s}, whereNames{w});
                commonCase(label, classes{c}, wide(s, 1), wide(s, 2), whereNames{w}, ...
                    kind{1}, repeats, plugin);
            end
        end
    end
end
end

function commonCase(label, cls, n, m, where, kind, repeats, plugin)
wideClass = any(strcmp(cls, {'double', 'single', 'int32', 'int64'}));
if strcmp(cls, 'logical')
    a = true(n, 1);
    b = false(m, 1);
elseif wideClass && ~strcmp(kind, 'runs')
    if strcmp(cls, 'single')
        half = 2^23;
    else
        half = 2^30;
    end
    rand('twister', n * 31 + m);
    a = cast(2 * randi([0, half - 1], n, 1) + 1 - half, cls);
    b = cast(2 * randi([0, half - 1], m, 1) - half, cls);
    if strcmp(kind, 'sorted')
        a = sort(a);
        b = sort(b);
        if strcmp(where, 'match_at_end')
            a(n) = half + 2;
            b(m) = half + 2;
        end
        where = 'planted';  % the match, if any, is in place
    end
else
    a = 2 * mod((0:n - 1)' * 7919, n) + 1;
    b = 2 * mod((0:m - 1)' * 7919, m) + 2;
    if any(strcmp(cls, {'uint8', 'char'}))
        a = mod(a, 256);
        b = mod(b, 256);
    else
        a = -a;
    end
    if strcmp(cls, 'char')
        a = char(a);
        b = char(b);
    else
        a = cast(a, cls);
        b = cast(b, cls);
    end
end
switch where
    case 'match_in_middle'
        b(m / 2) = a(n / 2);
    case 'match_at_end'
        b(m) = a(n);
    case 'early_match'
        b(101) = a(1);
end
name = ['common_' label];
tf = report([name '_ismember'], repeats, @() any(ismember(b(:), a(:))));
value([name '_ismember'], tf);
if plugin
    tf = report([name '_mex'], repeats, @() hasCommon(b, a));
    value([name '_mex'], tf);
end
end

% ---------------------------------------------------------------------------
% PackRow: cell k of the small cell holds the column k + (1:1+mod(k,20))';
% each large cell holds a column of 10^6 values.

function packCases(repeats, plugin)
small = arrayfun(@(k) k + (1:1 + mod(k, 20))', 1:1e5, 'UniformOutput', false);
large = arrayfun(@(k) k + (1:1e6)', 1:10, 'UniformOutput', false);
cases = {'small_1e5_cells', small; 'large_10_cells', large};
for c = 1:size(cases, 1)
    [label, cells] = cases{c, :};
    name = ['pack_' label];
    % The rows, made once, for the timings of the concatenation alone.
    rows = cellfun(@(x) x(:).', cells, 'UniformOutput', false);
    expected = [rows{:}];
    value([name '_total'], numel(expected));
    results = {
        'cellfun_brackets', @() cellfunBrackets(cells)
        'rows_brackets',    @() [rows{:}]
        'rows_horzcat',     @() horzcat(rows{:})
        'vertcat_transpose', @() vertcat(cells{:}).'
        };
    if plugin
        results(end + 1, :) = {'mex', @() PackRow(cells)};
    end
    for r = 1:size(results, 1)
        out = report([name '_' results{r, 1}], repeats, results{r, 2});
        value([name '_' results{r, 1} '_agrees'], isequal(out, expected));
    end
end
end

function r = cellfunBrackets(c)
c2 = cellfun(@(x) x(:).', c, 'UniformOutput', false);
r = [c2{:}];
end

% ---------------------------------------------------------------------------

% Works of under a millisecond: each time the minimum of 10 runs; works of
% over a second (ismember at 10^7 on random data): one run.
function result = report(label, repeats, work)
times = zeros(1, repeats);
for k = 1:repeats
    best = Inf;
    for r = 1:10
        clear result;
        t = tic();
        result = work();
        best = min(best, toc(t));
        if best >= 1e-3
            break;
        end
    end
    times(k) = best;
    if best > 1
        times = times(1:k);
        break;
    end
end
fprintf('time %s%s\n', label, sprintf(' %.6f', times));
end

function value(label, v)
fprintf('value %s %.17g\n', label, double(v));
end
