function [Found, Index] = rangeBreach(X, Limit1, Limit2, varargin)
%RANGEBREACH Find the first element of an array outside two scalar limits.
%   Found = rangeBreach(X, Limit1, Limit2)
%   [Found, Index] = rangeBreach(X, Limit1, Limit2)
%   [...] = rangeBreach(X, Limit1, Limit2, Key1, Key2, ...)
%
%   Tells whether any element of the real array X lies outside the range
%   spanned by Limit1 and Limit2, and which element is the first to do so.
%   X is read where it lies, the scan stops at the first element found, and
%   nothing is created but the two output scalars: no temporary logical
%   array as with any(X(:) < lo | X(:) > hi).
%
%   Inputs:
%     X       Array of any size and shape, also empty, of class double,
%             single, int8, uint8, int16, uint16, int32, uint32, int64,
%             uint64 or char. Full or sparse (double).
%     Limit1, Limit2
%             One element each, of the same class as X (no limit is
%             converted). Either may be the smaller: the two are ordered
%             before the scan. A NaN limit removes the test on its side:
%             with a NaN Limit2 only the lower test remains, with Limit1 as
%             the lower limit; with a NaN Limit1 only the upper test
%             remains, with Limit2 as the upper limit; with two NaN limits
%             nothing is found.
%     Key1, Key2, ...
%             Control keys, char arrays, in any order and number. Only the
%             first character of a key counts, case-sensitive; an empty
%             key is ignored.
%
%   Outputs:
%     Found   Logical scalar: true when an element was found. It is
%             produced also when no output is requested (ans).
%     Index   Double scalar: the linear index of the first element found,
%             counted down the columns as X(:) is; 0 when none is found or
%             X is empty.
%
%   Control keys:
%     'e'  At limit: an element equal to a limit counts as outside. The
%          test becomes X <= lo or X >= hi instead of X < lo or X > hi.
%     'a'  Magnitude: signed classes (double, single, int8, int16, int32,
%          int64) are compared by their absolute value. The limits are used
%          as given, never made absolute. No effect on unsigned classes and
%          char.
%     'f'  Finite only: for double and single, an element that is +Inf or
%          -Inf is never found. No effect on integer classes and char.
%   A NaN element is never found, with or without a key.
%
%   Examples:
%     [Found, Index] = rangeBreach([3 5 7], 3, 7)        % false, 0
%     [Found, Index] = rangeBreach([3 5 7], 7, 3, 'e')   % true, 1
%     [Found, Index] = rangeBreach([1 Inf], 0, 10)       % true, 2
%     [Found, Index] = rangeBreach([1 Inf], 0, 10, 'f')  % false, 0
%     [Found, Index] = rangeBreach([1 10], NaN, 5)       % true, 2
%     [Found, Index] = rangeBreach(int16([-4 3]), int16(0), int16(5))
%                                                        % true, 1
%     [Found, Index] = rangeBreach(int16([-4 3]), int16(0), int16(5), 'a')
%                                                        % false, 0
%     [Found, Index] = rangeBreach('Hello', 'a', 'z')    % true, 1
%     [Found, Index] = rangeBreach(magic(3), 2, 8)       % true, 4
%
%   Strings (MATLAB): each Key may also be a string scalar, taken as the
%   char row it holds ("e" as 'e', "" as ''). A string of more than one
%   element, or <missing>, raises the error that any other class raises
%   there. GNU Octave has no string class: "abc" is a char array there.
%
%   Errors (identifier: cause), checked in this order:
%     Vantrel:rangeBreach:BadNInput            fewer than 3 inputs
%     Vantrel:rangeBreach:BadNOutput           more than 2 outputs
%     Vantrel:rangeBreach:BadInput_Control     a key is not a char array, or
%                                              its first character is none
%                                              of e, a and f (keys are read
%                                              one by one, in order)
%     Vantrel:rangeBreach:LimitsNotScalar      a limit has not exactly one
%                                              element
%     Vantrel:rangeBreach:MixedClasses         a limit's class differs from
%                                              the class of X
%     Vantrel:rangeBreach:BadClass             X is of a class not accepted
%                                              (logical, cell, struct,
%                                              function handle, objects)
%     Vantrel:rangeBreach:NotCompiled          the compiled plug-in is
%                                              missing (see below)
%
%   Notes:
%   - Complex X or limits: only the real parts take part.
%   - Sparse X is scanned by its stored values and the zeros they imply,
%     with the same Found and Index as full(X) would give; nothing is
%     expanded. A sparse limit without a stored value is 0.
%   - Key 'a' on integers: the magnitude of the most negative value is
%     exact, e.g. 128 for int8(-128), which lies above every int8 limit.
%     Compared with negative limits, every magnitude lies above a negative
%     upper limit and none below a negative lower limit.
%   - single: limits, magnitudes and comparisons are all in single
%     precision.
%   - char: in MATLAB an element is a UTF-16 code unit (0 to 65535), and
%     the keys are judged by their whole first code unit. In GNU Octave a
%     char array holds UTF-8 bytes: a character outside ASCII is several
%     elements, each a byte of 128 to 255, so Index counts bytes there, and
%     a limit must be a single byte.
%
%   The compiled plug-in (rangeBreach.mexw64, .mexa64 or, in Octave,
%   rangeBreach.mex) lies beside this file and is what runs; this file
%   holds the help text. Run buildToolbox in this folder to compile it.
%
%   See also ANY, FIND, BUILDTOOLBOX.

error('Vantrel:rangeBreach:NotCompiled', ...
    ['rangeBreach: the compiled plug-in is missing. Run buildToolbox in the folder %s ', ...
     'to compile it; it needs the Vantrel sources beside that folder (plugins.txt, ', ...
     'gateway/, range/, arrays/, filetime/ and files/).'], ...
    fileparts(mfilename('fullpath')));
end

%!test
%! [found, index] = rangeBreach ([3 5 7], 3, 7);
%! assert ({found, index}, {false, 0});
%! [found, index] = rangeBreach ([3 5 7], 7, 3, 'e');
%! assert ({found, index}, {true, 1});
%! [found, index] = rangeBreach (magic (3), 2, 8);
%! assert ({found, index}, {true, 4});
%! [found, index] = rangeBreach ('Hello', 'a', 'z');
%! assert ({found, index}, {true, 1});
%! [found, index] = rangeBreach (zeros (0, 3), 0, 1);
%! assert ({found, index}, {false, 0});
%!test
%! ## NaN is never found; a NaN limit drops the test on its side.
%! [found, index] = rangeBreach ([1 NaN Inf -Inf], 0, 10);
%! assert ({found, index}, {true, 3});
%! [found, index] = rangeBreach ([1 NaN Inf -Inf], 0, 10, 'f');
%! assert ({found, index}, {false, 0});
%! [found, index] = rangeBreach ([1 10], NaN, 5);
%! assert ({found, index}, {true, 2});
%! [found, index] = rangeBreach ([-1e300 1e300], NaN, NaN);
%! assert ({found, index}, {false, 0});
%!test
%! ## Magnitudes of signed integers, the most negative one exact.
%! [found, index] = rangeBreach (int16 ([-4 3]), int16 (0), int16 (5), 'a');
%! assert ({found, index}, {false, 0});
%! [found, index] = rangeBreach (int8 ([5 -128]), int8 (0), int8 (127), 'a');
%! assert ({found, index}, {true, 2});
%! [found, index] = rangeBreach ([uint64(0) intmax('uint64')], uint64 (0), intmax ('uint64') - 1);
%! assert ({found, index}, {true, 2});
%!error id=Vantrel:rangeBreach:BadNInput rangeBreach (1, 2)
%!error id=Vantrel:rangeBreach:BadInput_Control rangeBreach (1, 0, 5, 'x')
%!error id=Vantrel:rangeBreach:LimitsNotScalar rangeBreach (1, [0 1], 5)
%!error id=Vantrel:rangeBreach:MixedClasses rangeBreach (int8 ([1 2]), 0, 5)
%!error id=Vantrel:rangeBreach:BadClass rangeBreach (true, true, false)

%!demo
%! % A day of a room's temperature logged once a minute, which must stay
%! % between 18 and 26 degrees: is any reading outside, and which first?
%! minute = 0:1439;
%! temperature = 22 + 3 * sin(2 * pi * (minute - 540) / 1440);
%! temperature(1001:1013) = 26.4;             % a door left open at 16:40
%! temperature(300) = NaN;                    % a reading the logger missed
%! [found, index] = rangeBreach(temperature, 18, 26)
%! fprintf('first breach at %02d:%02d, %.1f degrees\n', floor(minute(index) / 60), ...
%!     mod(minute(index), 60), temperature(index));
%! % A tighter band with its limits counted as outside (key 'e'):
%! [found, index] = rangeBreach(temperature, 20, 24, 'e')
