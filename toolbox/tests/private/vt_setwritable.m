function ok = vt_setwritable(name, writable)
%VT_SETWRITABLE Give or take the write permission of a file with chmod.
%   ok is false where there is no chmod (Windows): the caller skips then.
ok = false;
if ispc()
    return;
end
if writable
    flags = 'u+w';
else
    flags = 'a-w';
end
ok = system(sprintf('chmod %s "%s"', flags, name)) == 0;
end
