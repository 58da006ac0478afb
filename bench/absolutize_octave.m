function absolutize_octave(count, repeats, pluginDir)
%ABSOLUTIZE_OCTAVE Time what an Octave user writes to make names absolute.
%   absolutize_octave(count, repeats) builds the same cell of count names
%   that bench/absolutize_bench.cpp resolves, and times, repeats times each:
%     cellfun(@make_absolute_filename, names, 'UniformOutput', false)
%     fullfile(pwd, names)   (joins only: '..' is not folded)
%   absolutize_octave(count, repeats, pluginDir) also times Absolutize(names)
%   from the Octave plug-in in pluginDir, and checks that it agrees with
%   make_absolute_filename. Prints one line a measurement:
%     NAME SECONDS SECONDS ...
%   and "agree 1" or "agree 0". Run by absolutize_bench; nothing else.

names = arrayfun(@(k) sprintf('data/run%05d/../sample_%05d.dat', k, k), ...
    1:count, 'UniformOutput', false);

report('octave_make_absolute_filename', repeats, ...
    @() cellfun(@make_absolute_filename, names, 'UniformOutput', false));
report('octave_fullfile_pwd', repeats, @() fullfile(pwd, names));

if nargin > 2 && ~isempty(pluginDir)
    addpath(pluginDir);
    report('octave_Absolutize_mex', repeats, @() Absolutize(names));
    agree = isequal(Absolutize(names), ...
        cellfun(@make_absolute_filename, names, 'UniformOutput', false));
    fprintf('agree %d\n', agree);
end
end

function report(label, repeats, work)
times = zeros(1, repeats);
for k = 1:repeats
    t = tic();
    result = work(); %#ok<NASGU>
    times(k) = toc(t);
    clear result;
end
fprintf('%s%s\n', label, sprintf(' %.6f', times));
end
