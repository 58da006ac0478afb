function test_shipping()
% What ships beside the plug-ins agrees with them: Contents.m lists every
% plug-in of plugins.txt with its help file's first line, the version there
% is the one CHANGELOG opens with, and functionSignatures.json describes
% every plug-in with the inputs its help file names.
toolboxDir = fileparts(fileparts(mfilename('fullpath')));
repoRoot = fileparts(toolboxDir);
if ~exist(fullfile(repoRoot, 'plugins.txt'), 'file')
    vt_skip('a shipped folder holds no plugins.txt', 'what ships agrees with the sources');
    return;
end
names = regexp(fileread(fullfile(repoRoot, 'plugins.txt')), '^[A-Za-z]\w*', 'match', 'lineanchors');

contents = fileread(fullfile(toolboxDir, 'Contents.m'));
version = regexp(contents, '^% Version (\d+\.\d+\.\d+) \(R\d{4}[ab]\) \d{2}-[A-Z][a-z]{2}-\d{4}$', ...
    'tokens', 'once', 'lineanchors');
vt_check(~isempty(version), 'Contents.m has "% Version X.Y.Z (RYYYYx) DD-Mmm-YYYY" as MATLAB''s ver reads it');
if ~isempty(version)
    % The coming version's section, "(not released)", may come first.
    changes = fileread(fullfile(repoRoot, 'CHANGELOG'));
    first = regexp(changes, '^(\d+\.\d+\.\d+) \((\d{4}-\d{2}-\d{2})\)$', 'tokens', 'once', ...
        'lineanchors');
    day = regexp(contents, '^% Version \S+ \(R\d{4}[ab]\) (\S+)$', 'tokens', 'once', 'lineanchors');
    vt_check(numel(first) == 2 && strcmp(first{1}, version{1}) && ...
        strcmp(first{2}, datestr(datenum(day{1}, 'dd-mmm-yyyy'), 'yyyy-mm-dd')), ...
        'the newest released version of CHANGELOG is that of Contents.m, with its date');
end
listed = [names, {'vantrelDemo', 'buildToolbox'}];
for k = 1:numel(listed)
    name = listed{k};
    help = fileread(fullfile(toolboxDir, [name '.m']));
    h1 = regexp(help, ['^%' upper(name) ' (.*?)\s*$'], 'tokens', 'once', 'lineanchors');
    line = regexp(contents, ['^%   ' name ' +- (.*?)\s*$'], 'tokens', 'once', 'lineanchors');
    vt_check(~isempty(h1) && ~isempty(line) && strcmp(h1{1}, line{1}), ...
        ['Contents.m lists ' name ' with the first line of its help']);
end

signatures = jsondecode(fileread(fullfile(toolboxDir, 'functionSignatures.json')));
for k = 1:numel(names)
    name = names{k};
    if ~isfield(signatures, name)
        vt_check(false, ['functionSignatures.json describes ' name]);
        continue;
    end
    % One struct array, or a cell of structs when their fields differ.
    inputs = signatures.(name).inputs;
    if ~iscell(inputs)
        inputs = num2cell(inputs);
    end
    given = cellfun(@(input) input.name, inputs, 'UniformOutput', false);
    % The inputs the help file's function line names, a key list for varargin.
    help = fileread(fullfile(toolboxDir, [name '.m']));
    args = regexp(help, '^function .*?\((.*?)\)', 'tokens', 'once', 'lineanchors');
    args = strtrim(strsplit(args{1}, ','));
    args(strcmp(args, 'varargin')) = {'Key'};
    vt_equal(reshape(given, 1, []), args, ['functionSignatures.json gives ' name ' the inputs of its help file']);
end
end
