function varargout = vt_check(cond, label)
%VT_CHECK Count a check that passes when cond is a logical scalar true.
%   vt_check(cond, label) counts a pass when cond is true, and otherwise a
%   failure, printed as "FAIL: label". A cond that is not a logical scalar
%   (a number, an array, an empty result) fails too: a check must state a
%   yes-or-no question. ok = vt_check(...) tells whether it passed.
ok = islogical(cond) && isscalar(cond) && cond;
if ok
    vt_state('pass');
elseif islogical(cond) && isscalar(cond)
    fprintf('FAIL: %s\n', label);
    vt_state('fail', label);
else
    fprintf('FAIL: %s (condition is not a logical scalar: %s)\n', label, vt_show(cond));
    vt_state('fail', label);
end
if nargout > 0
    varargout{1} = ok;
end
end
