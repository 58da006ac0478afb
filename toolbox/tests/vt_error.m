function varargout = vt_error(fn, id, message, label)
%VT_ERROR Count a check that fn() raises the error id with the text message.
%   vt_error(fn, id, message, label) calls fn() with no output requested
%   and passes when it raises an error whose identifier is id and whose
%   message is message. Octave puts the name of a MEX function and ": " in
%   front of its messages, so message preceded by one word and ": " matches
%   as well. It fails when fn() returns normally or raises another error,
%   printing what happened. ok = vt_error(...) tells whether it passed.
%
%   To request outputs, wrap the call in a function of the test file:
%     vt_error(@callWithThreeOutputs, 'Vantrel:x:BadNOutput', '...', label)
raised = false;
try
    fn();
catch err
    raised = true;
end
if ~raised
    ok = false;
    fprintf('FAIL: %s (no error raised; expected %s: %s)\n', label, id, message);
else
    ok = strcmp(err.identifier, id) && ...
        (strcmp(err.message, message) || strcmp(withoutHostPrefix(err.message), message));
    if ~ok
        fprintf('FAIL: %s\n  raised:   %s: %s\n  expected: %s: %s\n', label, ...
            err.identifier, err.message, id, message);
    end
end
if ok
    vt_state('pass');
else
    vt_state('fail', label);
end
if nargout > 0
    varargout{1} = ok;
end
end

function rest = withoutHostPrefix(text)
% "NAME: text" -> "text" when NAME is one word; otherwise no match.
rest = [];
tokens = regexp(text, '^\w+: (.*)$', 'tokens', 'once');
if ~isempty(tokens)
    rest = tokens{1};
end
end
