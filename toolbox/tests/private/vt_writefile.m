function vt_writefile(name, text)
%VT_WRITEFILE Make or replace the file name, holding exactly the chars of text.
%   Raises an error when the file cannot be made, so that no later check
%   runs on a file that is not there.
fid = fopen(name, 'w');
if fid < 0
    error('vt_writefile:file', 'cannot create %s', name);
end
fwrite(fid, text, 'char');
fclose(fid);
end
