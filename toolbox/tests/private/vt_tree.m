function tree = vt_tree(folder)
%VT_TREE Every entry under folder as rows {relative name, contents}, sorted
%   by name, '/' between the parts of a name: a file by its contents, a
%   folder as '<folder>', a link as '<link>' and its target (never followed).
tree = addEntries(folder, '', cell(0, 2));
[~, order] = sort(tree(:, 1));
tree = tree(order, :);
end

function tree = addEntries(where, prefix, tree)
entries = dir(where);
for e = 1:numel(entries)
    leaf = entries(e).name;
    if strcmp(leaf, '.') || strcmp(leaf, '..')
        continue;
    end
    path = fullfile(where, leaf);
    [isLink, target] = vt_islink(path);
    if isLink
        tree(end + 1, :) = {[prefix leaf], ['<link>' target]}; %#ok<AGROW>
    elseif entries(e).isdir
        tree(end + 1, :) = {[prefix leaf], '<folder>'}; %#ok<AGROW>
        tree = addEntries(path, [prefix leaf '/'], tree);
    else
        fid = fopen(path, 'r');
        if fid < 0
            contents = '<unreadable>';
        else
            contents = reshape(char(fread(fid, Inf, 'uint8=>char')), 1, []);
            fclose(fid);
        end
        tree(end + 1, :) = {[prefix leaf], contents}; %#ok<AGROW>
    end
end
end
