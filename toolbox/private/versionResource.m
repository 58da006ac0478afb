function [object, why] = versionResource(windres, template, version, name, workDir)
%VERSIONRESOURCE Compile the version resource of one plug-in with windres.
%   [object, why] = versionResource(windres, template, version, name, workDir)
%   fills in the resource script template (cmake/version.rc.in, which the
%   CMake build fills in too) with the version 'X.Y.Z' and the plug-in's
%   name, and compiles it with the windres command into an object file in
%   workDir, which mex links in like a source. object is that file's name;
%   it is '' when the resource could not be made, and why says why.
object = '';
why = '';
parts = regexp(version, '^(\d+)\.(\d+)\.(\d+)$', 'tokens', 'once');
if isempty(parts)
    why = sprintf('the version ''%s'' is not X.Y.Z', version);
    return;
end
fid = fopen(template, 'r');
if fid < 0
    why = sprintf('%s is missing', template);
    return;
end
text = fread(fid, Inf, 'char=>char')';
fclose(fid);
fields = {'@PROJECT_VERSION_MAJOR@', parts{1}; '@PROJECT_VERSION_MINOR@', parts{2}; ...
          '@PROJECT_VERSION_PATCH@', parts{3}; '@PROJECT_VERSION@', version; ...
          '@VANTREL_PLUGIN_NAME@', name};
for k = 1:size(fields, 1)
    text = strrep(text, fields{k, 1}, fields{k, 2});
end
script = fullfile(workDir, [name '.rc']);
fid = fopen(script, 'w');
if fid < 0
    why = sprintf('cannot write %s', script);
    return;
end
fwrite(fid, text, 'char');
fclose(fid);
target = fullfile(workDir, [name '_version.o']);
[status, output] = system(sprintf('"%s" -i "%s" -o "%s" 2>&1', windres, script, target));
if status ~= 0 || ~exist(target, 'file')
    why = sprintf('%s failed: %s', windres, strtrim(output));
    return;
end
object = target;
end
