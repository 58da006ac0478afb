function [found, text] = vt_contents(name)
%VT_CONTENTS Whether the file name can be read, and its contents as a char row.
%   Reads with fopen alone, so that names which are not UTF-8 work too.
fid = fopen(name, 'r');
found = fid >= 0;
text = '';
if found
    text = reshape(char(fread(fid, Inf, 'uint8=>char')), 1, []);
    fclose(fid);
end
end
