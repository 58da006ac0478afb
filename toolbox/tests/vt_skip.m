function vt_skip(reason, label)
%VT_SKIP Count a check that cannot be made here, and say why.
%   vt_skip(reason, label) prints "SKIP: label (reason)". A skip is neither
%   a pass nor a failure; the runner reports the number of skips.
fprintf('SKIP: %s (%s)\n', label, reason);
vt_state('skip');
end
