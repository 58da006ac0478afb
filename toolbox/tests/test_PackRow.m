function test_PackRow()
% PackRow as a user of this host sees it: storage order, every class kept
% byte for byte, the class from the first cell, the empty outputs, skipped
% empty cells, the refused cells, the output, and the errors in their order.

isOctave = exist('OCTAVE_VERSION', 'builtin') ~= 0;
id = 'Vantrel:PackRow:';
notNumeric = 'PackRow: Cell elements must be numeric or char arrays.';
different = 'PackRow: Cell elements have different types.';
complexCell = 'PackRow: Complex cell elements are not handled.';
sparseCell = 'PackRow: Sparse cell elements are not handled.';

%% Storage order: cells down the columns, each array's elements as X(:)
vt_equal(PackRow({1, [2 3; 4 5]}), [1 2 4 3 5], 'matrix in a cell');
vt_equal(PackRow({1 3; 2 4}), [1 2 3 4], '2x2 cell array');
vt_equal(PackRow(reshape({[1 2], 3, [], [4; 5]}, 1, 2, 2)), [1 2 3 4 5], '1x2x2 cell array');
vt_equal(PackRow({[9; 8; 7]; 6; [5 4]}), [9 8 7 6 5 4], 'column of cells');
many = arrayfun(@(k) k * 10 + (0:mod(k, 4) - 1), 1:1000, 'UniformOutput', false);
vt_equal(PackRow(reshape(many, 10, 100)), [many{:}], '1000 cells');

%% Every class, values as stored
classes = {'double', 'single', 'int8', 'uint8', 'int16', 'uint16', 'int32', 'uint32', ...
           'int64', 'uint64'};
for k = 1:numel(classes)
    c = classes{k};
    if isfloat(feval(c, 0))
        values = [-realmax(c), -0, realmin(c) * eps(c), realmax(c), Inf, -Inf];
    else
        values = [intmin(c), intmax(c), 0, 1, intmax(c) - 1, intmin(c) + 1];
    end
    values = cast(values, c);
    vt_equal(PackRow({values(1:3), values(4), [], values(5:6)'}), values, [c ' values']);
end
% NaN payloads and the sign of zero are kept: compare the bits.
nans = typecast(uint32([1954 hex2dec('7FF00000'), 1 hex2dec('FFF80000')]), 'double');
packed = PackRow({nans(1), -0, nans(2)});
vt_equal(typecast(packed, 'uint32'), ...
    typecast([nans(1), -0, nans(2)], 'uint32'), 'double NaN payloads and -0 bit for bit');
singleNaN = typecast(uint32(hex2dec('7FC00123')), 'single');
vt_equal(typecast(PackRow({singleNaN, single(-0)}), 'uint32'), ...
    uint32([hex2dec('7FC00123'), hex2dec('80000000')]), 'single NaN payload and -0');

%% Char and logical
vt_equal(PackRow({'ab', 'cd'}), 'abcd', 'char ab and cd');
vt_equal(PackRow({'ab'; 'cd'}), 'abcd', 'char in a column of cells');
vt_equal(PackRow({['ab'; 'cd'], 'e'}), 'acbde', 'char matrix in storage order');
lambda = char([206 187]);   % UTF-8 of the Greek small letter lambda in Octave
if isOctave
    vt_equal(PackRow({lambda, 'a'}), [lambda 'a'], 'Octave: UTF-8 bytes kept');
    vt_equal(size(PackRow({lambda, 'a'})), [1 3], 'Octave: a lambda is two elements');
else
    vt_equal(PackRow({char(955), 'a'}), [char(955) 'a'], 'MATLAB: UTF-16 units kept');
end
vt_equal(PackRow({true, [false true]}), [true false true], 'logical row');
vt_equal(PackRow({[true; false], true(1, 0), true}), [true false true], ...
    'logical column, empty and scalar');

%% Nothing to hold: a 0x0 of the first cell's class
vt_equal(PackRow({}), zeros(0, 0), '0x0 cell array');
vt_equal(PackRow(cell(0, 3)), zeros(0, 0), '0x3 cell array');
vt_equal(PackRow(cell(2, 2)), zeros(0, 0), 'cell(2, 2)');
vt_equal(PackRow({'', ''}), char(zeros(0, 0)), 'two empty chars');
vt_equal(PackRow({int8([])}), int8(zeros(0, 0)), 'empty int8');
vt_equal(PackRow({zeros(1, 0)}), zeros(0, 0), 'zeros(1, 0)');
vt_equal(PackRow({true(0, 3)}), true(0, 0), 'empty logical');
vt_equal(PackRow({single(zeros(0, 3)), single(zeros(2, 0))}), single(zeros(0, 0)), ...
    'empty singles');
vt_equal(PackRow({uint64([]), '', {}}), uint64(zeros(0, 0)), 'empty uint64 and others');

%% The first cell sets the class, also when it is empty
vt_error(@() PackRow({[], 'a'}), [id 'BadCellElement'], different, '[] then a');
vt_equal(PackRow({'a', []}), 'a', 'a then []');
vt_error(@() PackRow({int8([]), uint8(1)}), [id 'BadCellElement'], different, ...
    'empty int8 then uint8');
vt_equal(PackRow({uint8(zeros(0, 1)), uint8([1 2])}), uint8([1 2]), 'empty uint8 then uint8');
vt_equal(PackRow({uint8([1 2]), [], uint8(255)}), uint8([1 2 255]), 'uint8, [], uint8');
% In Octave an unassigned cell holds an empty double.
c = cell(1, 2);
c{2} = [1 2];
vt_equal(PackRow(c), [1 2], 'unassigned first cell, then [1 2]');
c{2} = 'ab';
vt_error(@() PackRow(c), [id 'BadCellElement'], different, 'unassigned first cell, then ab');
c = cell(2, 2);
c{1} = 'a';
c{4} = 'bc';
vt_equal(PackRow(c), 'abc', 'unassigned cells between chars');

%% Later empty cells are skipped, whatever they hold
vt_equal(PackRow({1, {}}), 1, '1 and an empty cell array');
vt_equal(PackRow({1, cell(0, 3), 2}), [1 2], 'empty cell array between');
vt_equal(PackRow({1, struct('a', {}), '', 2}), [1 2], 'empty struct and char between');
vt_equal(PackRow({1, int8([]), true(1, 0)}), 1, 'empty int8 and logical after');
vt_equal(PackRow({1, complex(zeros(0, 0), zeros(0, 0)), 2}), [1 2], 'empty complex between');
vt_equal(PackRow({1, sparse(0, 3)}), 1, 'empty sparse after');
vt_equal(PackRow({sparse(2, 0), 4}), 4, 'empty sparse first');

%% Refused cells
first = {{}, {1}, struct('a', 1), struct('a', {}), @sin, 1i, complex(zeros(0, 0), zeros(0, 0)), ...
         single([1 2i])};
if isOctave
    vt_skip('Octave has no complex integers', 'complex int16 first cell');
else
    first{end + 1} = complex(int16(1), int16(1));
end
for k = 1:numel(first)
    vt_error(@() PackRow({first{k}, 1}), [id 'BadCellElement'], notNumeric, ...
        sprintf('first cell %d (%s)', k, class(first{k})));
end
later = {
    1,          {2}
    1,          @sin
    1,          struct('a', 1)
    single(1),  2
    true,       1
    1,          true
    'a',        97
    int8(1),    uint8(1)
    1,          single(1i)
    };
for k = 1:size(later, 1)
    vt_error(@() PackRow(later(k, :)), [id 'BadCellElement'], different, ...
        sprintf('%s then %s', class(later{k, 1}), class(later{k, 2})));
end
% Copying these as plain values would lose data.
vt_error(@() PackRow({1, 2i}), [id 'BadCellElement'], complexCell, 'complex later cell');
vt_error(@() PackRow({1, 2, [3 4i]}), [id 'BadCellElement'], complexCell, ...
    'complex row in a later cell');
vt_error(@() PackRow({single(1), single(2i)}), [id 'BadCellElement'], complexCell, ...
    'complex single later cell');
vt_error(@() PackRow({sparse(1), 2}), [id 'BadCellElement'], sparseCell, 'sparse first cell');
vt_error(@() PackRow({1, sparse([0 7])}), [id 'BadCellElement'], sparseCell, 'sparse later cell');
vt_error(@() PackRow({1, sparse(2, 2)}), [id 'BadCellElement'], sparseCell, ...
    'all-zero sparse later cell');
vt_error(@() PackRow({true, sparse(true)}), [id 'BadCellElement'], sparseCell, 'sparse logical');
% The first failing cell in storage order tells.
vt_error(@() PackRow({1, 'a', 2i}), [id 'BadCellElement'], different, 'char before complex');
vt_error(@() PackRow({1, 2i, 'a'}), [id 'BadCellElement'], complexCell, 'complex before char');
vt_error(@() PackRow({1, sparse(1), 'a'}), [id 'BadCellElement'], sparseCell, ...
    'sparse before char');
vt_error(@() PackRow({1, 'a', sparse(1)}), [id 'BadCellElement'], different, ...
    'char before sparse');
vt_error(@() PackRow({1i, 'a'}), [id 'BadCellElement'], notNumeric, 'first cell judged first');

%% Resident memory stays flat over many calls that read a cell array
% A leak of a block a call shows as 32 bytes a call or more.
vt_flat_memory({@() PackRow({1, [2 3], []}), 'numbers'; ...
    @() PackRow({'ab'; 'c'}), 'chars in a column of cells'; ...
    @() PackRow({1, 'a'}), 'refused: different classes'; ...
    @() PackRow({1i, 2}), 'refused: complex first cell'});

%% Output
r = PackRow({1, [2 3]});
vt_equal(r, [1 2 3], 'one output');
clear('ans');
PackRow({'x', 'y'});
if vt_check(exist('ans', 'var') == 1, 'no output requested: ans set')
    vt_equal(ans, 'xy', 'no output requested: row in ans');  %#ok<NOANS>
end

%% Errors, in the order they are checked
nInput = 'PackRow: 1 input required.';
vt_error(@() PackRow(), [id 'BadNInput'], nInput, 'no input');
vt_error(@() PackRow({1}, {2}), [id 'BadNInput'], nInput, 'two inputs');
vt_error(@twoOutputsTwoInputs, [id 'BadNInput'], nInput, 'two inputs, two outputs');
vt_error(@twoOutputs, [id 'BadNOutput'], 'PackRow: 1 output allowed.', 'two outputs');
vt_error(@twoOutputsNoCell, [id 'BadNOutput'], 'PackRow: 1 output allowed.', ...
    'two outputs, not a cell');
notCell = {1, 'ab', [], struct('a', 1), @sin, true};
for k = 1:numel(notCell)
    vt_error(@() PackRow(notCell{k}), [id 'BadtypeInput1'], 'PackRow: Input must be a cell.', ...
        sprintf('input of class %s', class(notCell{k})));
end
end

function twoOutputs()
[a, b] = PackRow({{}}); %#ok<ASGLU>
end

function twoOutputsNoCell()
[a, b] = PackRow(1); %#ok<ASGLU>
end

function twoOutputsTwoInputs()
[a, b] = PackRow({1}, {2}); %#ok<ASGLU>
end
