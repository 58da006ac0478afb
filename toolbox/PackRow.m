function Row = PackRow(C)
%PACKROW Join the contents of all cells of a cell array into one row.
%   Row = PackRow(C)
%
%   Returns a row vector that holds, one after the other, all elements of
%   all arrays in the cells of C: the cells in storage order (down the
%   columns, as C(:) lists them), and within each cell its array's elements
%   in storage order (as X(:) lists them). The shapes of C and of the
%   arrays in it play no part. The same as [C{:}] after reshaping every
%   array to a row, but the output is made once at its final size and each
%   cell's values are copied into it as one block, without conversion.
%
%   Input:
%     C       Cell array of any size and number of dimensions, also empty.
%             All cells that hold elements must hold arrays of one class:
%             double, single, int8, uint8, int16, uint16, int32, uint32,
%             int64, uint64, char or logical, full and real. Empty cells
%             are skipped whatever they hold (also an empty cell array or
%             an empty struct), except that the first cell always sets the
%             class (see below).
%
%   Output:
%     Row     1-by-N array of the class of the first cell, N being the
%             total number of elements in all cells. When N is 0 it is a
%             0-by-0 array of that class, never 1-by-0. When C has no
%             cells, a 0-by-0 double. Values are copied as they are stored
%             (NaN payloads, -0 and integer extremes unchanged). It is
%             produced also when no output is requested (ans).
%
%   The class comes from the first cell:
%   - The class of the array in C{1} is the class of Row, also when that
%     array is empty: {[], 'a'} is refused because [] is a double, while
%     {'a', []} gives 'a'.
%   - In MATLAB a cell that was never assigned (such as those of
%     cell(2, 2)) holds nothing and counts as an empty double there; in
%     GNU Octave such a cell holds an empty double, with the same result.
%
%   Examples:
%     PackRow({1, [2 3; 4 5]})           % [1 2 4 3 5]
%     PackRow({1 3; 2 4})                % [1 2 3 4]
%     PackRow({'ab', 'cd'})              % 'abcd'
%     PackRow({true, [false true]})      % logical [1 0 1]
%     PackRow({uint8([1 2]), [], uint8(255)})
%                                        % uint8 [1 2 255]: the empty []
%                                        % after the first cell is skipped
%     PackRow({[], uint8(1)})            % refused: the first cell is a
%                                        % double, even though empty
%     PackRow({'', ''})                  % 0x0 char
%     PackRow({})                        % 0x0 double
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:PackRow:BadNInput        not exactly 1 input
%     Vantrel:PackRow:BadNOutput       more than 1 output
%     Vantrel:PackRow:BadtypeInput1    C is not a cell array
%     Vantrel:PackRow:BadCellElement   one of the following, the first
%                                      failing cell in storage order
%                                      telling which:
%         "PackRow: Cell elements must be numeric or char arrays."
%             the first cell holds something else (a cell array, a
%             struct, a function handle, an object), also an empty one,
%             or a complex array
%         "PackRow: Cell elements have different types."
%             a later cell holds elements of another class than the
%             first cell, e.g. single(1) after 2, or 1 after true
%         "PackRow: Complex cell elements are not handled."
%             a later cell holds a complex array of the first cell's
%             class (its imaginary part would be lost)
%         "PackRow: Sparse cell elements are not handled."
%             a cell holds a non-empty sparse array; use full() on it
%     Vantrel:PackRow:NotCompiled      the compiled plug-in is missing
%                                      (see below)
%   Nothing is created when an error is raised.
%
%   Notes:
%   - char: in MATLAB an element is a UTF-16 code unit. In GNU Octave a
%     char array holds UTF-8 bytes, so a character outside ASCII gives
%     several elements of Row there: PackRow({'λ', 'a'}) is 1x3.
%
%   The compiled plug-in (PackRow.mexw64, .mexa64 or, in Octave,
%   PackRow.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also CAT, HORZCAT, CELL2MAT, BUILDTOOLBOX.

error('Vantrel:PackRow:NotCompiled', ...
    ['PackRow: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!assert (PackRow ({1, [2 3; 4 5]}), [1 2 4 3 5])
%!assert (PackRow ({1 3; 2 4}), [1 2 3 4])
%!assert (PackRow ({'ab', 'cd'}), 'abcd')
%!assert (PackRow ({true, [false true]}), logical ([1 0 1]))
%!assert (PackRow ({uint8([1 2]), [], uint8(255)}), uint8 ([1 2 255]))
%!assert (PackRow ({'', ''}), '')
%!assert (PackRow ({}), [])
%!error id=Vantrel:PackRow:BadNInput PackRow ()
%!error id=Vantrel:PackRow:BadtypeInput1 PackRow ([1 2])
%!error <Cell elements have different types> PackRow ({1, single(2)})
%!error <Cell elements have different types> PackRow ({[], uint8(1)})
%!error <Cell elements must be numeric or char arrays> PackRow ({{1}, 2})
%!error <Complex cell elements are not handled> PackRow ({1, 2i})
%!error id=Vantrel:PackRow:BadCellElement PackRow ({1, 'a'})

%!demo
%! % Samples arrive in blocks of different lengths, some as columns and
%! % some empty: one row of all of them, in order.
%! blocks = {[0.12 0.15 0.11], [0.18; 0.21], [], [0.19 0.16]};
%! samples = PackRow(blocks)
%! % Pieces of text join the same way:
%! PackRow({'run', '_', '017', '.csv'})
