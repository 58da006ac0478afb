function name = vt_latin1name(folder, stem)
%VT_LATIN1NAME A name in folder whose bytes are not UTF-8: stem, the Latin-1
%   byte of e-acute (0xE9) and '.txt'. Octave's fullfile and dir refuse such
%   names, so it is joined here and the tests reach it with fopen alone;
%   unlink removes it. POSIX only: Windows names are UTF-16.
name = [folder '/' stem char(233) '.txt'];
end
