function s = vt_text(codes)
%VT_TEXT A text from Unicode code points, in the host's char width.
%   Octave's chars are UTF-8 bytes; MATLAB's are UTF-16 code units, so a
%   code point beyond the BMP takes two of them there.
if exist('OCTAVE_VERSION', 'builtin')
    bytes = [];
    for cp = codes
        if cp < 128
            bytes(end + 1) = cp; %#ok<AGROW>
        elseif cp < 2048
            bytes(end + (1:2)) = [192 + floor(cp / 64), 128 + mod(cp, 64)]; %#ok<AGROW>
        elseif cp < 65536
            bytes(end + (1:3)) = [224 + floor(cp / 4096), 128 + mod(floor(cp / 64), 64), ...
                128 + mod(cp, 64)]; %#ok<AGROW>
        else
            bytes(end + (1:4)) = [240 + floor(cp / 262144), 128 + mod(floor(cp / 4096), 64), ...
                128 + mod(floor(cp / 64), 64), 128 + mod(cp, 64)]; %#ok<AGROW>
        end
    end
    s = char(bytes);
else
    units = [];
    for cp = codes
        if cp < 65536
            units(end + 1) = cp; %#ok<AGROW>
        else
            v = cp - 65536;
            units(end + (1:2)) = [55296 + floor(v / 1024), 56320 + mod(v, 1024)]; %#ok<AGROW>
        end
    end
    s = char(units);
end
end
