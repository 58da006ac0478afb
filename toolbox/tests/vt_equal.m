function varargout = vt_equal(actual, expected, label)
%VT_EQUAL Count a check that actual equals expected, class and size included.
%   vt_equal(actual, expected, label) passes when both have the same class,
%   the same size, the same sparsity and complexity, and equal values. NaN
%   equals NaN when both are floating point. On failure it prints the label
%   and both values. ok = vt_equal(...) tells whether it passed.
why = '';
if ~strcmp(class(actual), class(expected))
    why = 'class differs';
elseif ~isequal(size(actual), size(expected))
    why = 'size differs';
elseif issparse(actual) ~= issparse(expected)
    why = 'sparsity differs';
elseif (isnumeric(actual) || islogical(actual)) && isreal(actual) ~= isreal(expected)
    why = 'complexity differs';
elseif isfloat(actual) && isfloat(expected)
    if ~isequaln(actual, expected)
        why = 'values differ';
    end
elseif ~isequal(actual, expected)
    why = 'values differ';
end
ok = isempty(why);
if ok
    vt_state('pass');
else
    fprintf('FAIL: %s (%s)\n  actual:   %s\n  expected: %s\n', label, why, ...
        vt_show(actual), vt_show(expected));
    vt_state('fail', label);
end
if nargout > 0
    varargout{1} = ok;
end
end
