function tf = hasCommon(A, B)
%HASCOMMON Tell whether two arrays of one class share at least one value.
%   tf = hasCommon(A, B)
%
%   Tells whether some element of A equals some element of B. The shapes
%   and sizes of A and B play no part, and a NaN matches any other NaN.
%   The same answer as any(ismember(A(:), B(:))) with NaNs matching each
%   other, but A and B are read where they lie and never copied or sorted,
%   and the search stops at the first match. A short smaller array is
%   compared directly with the larger one; a longer one is first entered
%   in a bitmap of values (8- and 16-bit classes) or a hash set (other
%   classes), which takes at most about twice the memory of the smaller
%   array, for the duration of the call. Two arrays of the 32- and 64-bit
%   classes, single or double, that are both sorted (ascending or
%   descending, NaNs where sort puts them, as from sort or unique) are
%   walked together instead, with no memory.
%
%   Inputs:
%     A, B    Arrays of any size and number of dimensions, also empty, of
%             one and the same class: double, single, int8, uint8, int16,
%             uint16, int32, uint32, int64, uint64, char or logical. Full
%             and real (not sparse, not complex). No input is converted to
%             the class of the other.
%
%   Output:
%     tf      Logical scalar: true when at least one element of A matches
%             an element of B; false otherwise, also when A or B or both
%             are empty. It is produced also when no output is requested
%             (ans).
%
%   When two elements match:
%     double, single   Equal under IEEE comparison (so -0 matches +0 and
%                      Inf matches Inf), or both NaN, whatever the sign and
%                      payload of each NaN. Each class is compared at its
%                      own precision.
%     integers         Equal values (equal bit patterns at the class's
%                      width; no conversion through double, so int64 and
%                      uint64 values above 2^53 are told apart exactly).
%     char             Equal character codes. In MATLAB a char element is
%                      a UTF-16 code unit. In GNU Octave a char array holds
%                      UTF-8 bytes, so the bytes are compared: a character
%                      outside ASCII is several elements there, and two
%                      different such characters that share a byte match.
%     logical          Both true or both false.
%
%   Examples:
%     hasCommon([1 2 3], [3; 4])         % true: shapes play no part
%     hasCommon([1 2], [3 4 5])          % false
%     hasCommon([NaN 1], [2 NaN])        % true: NaN matches NaN
%     hasCommon(NaN, Inf)                % false
%     hasCommon(-0, 0)                   % true
%     hasCommon('abc', 'xyzc')           % true
%     hasCommon(true, [false false])     % false
%     hasCommon(int8([-1 4]), int8(4))   % true
%     hasCommon([], [1 2])               % false
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:MachineDep:NaNFailed       the NaN test failed on this
%                                        machine (see the notes)
%     Vantrel:hasCommon:BadNInput        not exactly 2 inputs
%     Vantrel:hasCommon:BadNOutput       more than 1 output
%     Vantrel:hasCommon:NotMatchingClass the classes of A and B differ,
%                                        e.g. int8 and uint8, double and
%                                        single, a cell and a double
%     Vantrel:hasCommon:Complex          A or B is complex or sparse
%     Vantrel:hasCommon:BadClass         both are of a class not accepted
%                                        (cell, struct, function handle,
%                                        objects)
%     Vantrel:hasCommon:NotCompiled      the compiled plug-in is missing
%                                        (see below)
%
%   Notes:
%   - Before its first answer after loading, the plug-in proves on the
%     running machine that its NaN test (a value is NaN when it compares
%     unequal to itself) tells the host's NaN from Inf, in double and in
%     single precision. If it does not, for instance because the plug-in
%     was compiled with unsafe floating-point optimisation such as
%     -ffast-math, a line "Debug info: ..." is printed and the error
%     Vantrel:MachineDep:NaNFailed is raised on every call until the
%     plug-in is cleared (clear hasCommon) and rebuilt. Once passed, the
%     proof is not repeated while the plug-in stays loaded.
%   - The search takes at most numel(A)*numel(B) comparisons; for large
%     arrays with no common value, ismember (which sorts) may be faster.
%
%   The compiled plug-in (hasCommon.mexw64, .mexa64 or, in Octave,
%   hasCommon.mex) lies beside this file and is what runs; this file holds
%   the help text. Run buildToolbox in this folder to compile it.
%
%   See also ISMEMBER, INTERSECT, ANY, ISNAN, BUILDTOOLBOX.

error('Vantrel:hasCommon:NotCompiled', ...
    ['hasCommon: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!assert (hasCommon ([1 2 3], [3; 4]), true)
%!assert (hasCommon ([1 2], [3 4 5]), false)
%!assert (hasCommon ([NaN 1], [2 NaN]), true)
%!assert (hasCommon (single ([NaN 1]), single ([2 NaN])), true)
%!assert (hasCommon (NaN, Inf), false)
%!assert (hasCommon (-0, 0), true)
%!assert (hasCommon ('abc', 'xyzc'), true)
%!assert (hasCommon (true, [false false]), false)
%!assert (hasCommon (int8 ([-1 4]), int8 (4)), true)
%!assert (hasCommon ([], [1 2]), false)
%!test
%! ## Large inputs, the one shared value at the far end of each.
%! a = 1:1e5;
%! assert (hasCommon (a, [-a 1e5]), true);
%! assert (hasCommon (a, -a), false);
%! assert (hasCommon (uint8 (0:254), uint8 (255)), false);
%!error id=Vantrel:hasCommon:BadNInput hasCommon (1)
%!error id=Vantrel:hasCommon:NotMatchingClass hasCommon (int8 (1), uint8 (1))
%!error id=Vantrel:hasCommon:Complex hasCommon (1i, 1)
%!error id=Vantrel:hasCommon:BadClass hasCommon ({1}, {1})

%!demo
%! % Customer numbers of this month's orders and of a recall notice: must
%! % anyone be told? One answer, and the search stops at the first match.
%! orders = uint32([104117 100871 103554 100234 101002 104900 102761]);
%! recalled = uint32([99812 105331 101002]);
%! anyRecalled = hasCommon(orders, recalled)
%! % The same lists after the recall has been dealt with:
%! anyRecalled = hasCommon(orders, uint32([99812 105331]))
%! % Missing values (NaN) in two measurement lists count as shared:
%! hasCommon([2.5 NaN 7], [NaN 1])
