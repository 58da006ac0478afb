function vt_flat_memory(loads)
%VT_FLAT_MEMORY Check that resident memory stays flat over many calls.
%   vt_flat_memory(loads) runs each function of the n-by-2 cell loads
%   (function, description) 60000 times through vt_growth and checks that
%   fewer than 16 bytes a call are kept: a leak of a block a call shows as
%   32 bytes a call or more. The leaks it looks for are those of Octave's
%   MEX layer, so elsewhere the case is skipped.
if exist('OCTAVE_VERSION', 'builtin') == 0
    vt_skip('the leak is one of Octave''s MEX layer', 'resident memory over many calls');
    return;
end
for k = 1:size(loads, 1)
    perCall = vt_growth(loads{k, 1}, 60000);
    vt_check(perCall < 16, sprintf('%s: %.1f bytes a call kept', loads{k, 2}, perCall));
end
end
