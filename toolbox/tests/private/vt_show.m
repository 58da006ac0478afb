function text = vt_show(value)
%VT_SHOW One-line description of a value for failure reports: its class,
%   its size and, when it is small, its contents.
dims = sprintf('%dx', size(value));
dims = dims(1:end - 1);
head = sprintf('%s %s', class(value), dims);
if issparse(value)
    head = [head ' sparse'];
end
if (isnumeric(value) || islogical(value)) && ~isreal(value)
    head = [head ' complex'];
end
if numel(value) > 16
    text = head;
    return;
end
if ischar(value)
    if size(value, 1) <= 1
        text = sprintf('%s ''%s''', head, value);
    else
        text = sprintf('%s %s', head, mat2str(value));
    end
elseif isnumeric(value) || islogical(value)
    flat = full(reshape(value, 1, []));
    if isinteger(flat) || islogical(flat)
        body = mat2str(double(flat));
    else
        body = mat2str(double(flat), 17);
    end
    if ndims(value) > 2 || size(value, 1) > 1
        body = [body ' (column-major)'];
    end
    text = sprintf('%s %s', head, body);
elseif iscell(value)
    parts = cellfun(@vt_show, reshape(value, 1, []), 'UniformOutput', false);
    text = sprintf('%s {%s}', head, strjoin(parts, '; '));
elseif isstruct(value)
    text = sprintf('%s with fields: %s', head, strjoin(fieldnames(value)', ', '));
else
    text = head;
end
end
