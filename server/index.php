<?php
// Gateway between the ZELVARIN ODBC driver and a MySQL or MariaDB server.
//
// Requests, by GET or form POST, cmd first:
//   cmd=connect&user=U&pwd=P&server=S&db=D&maxmem=N[&utf=1]  log in; reply: the catalog
//   cmd=reconnect&user=U&pwd=P&server=S&db=D&maxmem=N        log in again; reply: a short object
//   cmd=qry[&db=D][&utf=1]&qry=SQL                           run one statement
// A qry reply is {"RESULTSET":[[descriptions],{row},...]} (ended by {"LIMITED":1} when the
// next row would pass the maxmem budget in bytes; 0 means no budget) or {"AFFECTED":n}.
// Any reply that is not a JSON object is an error text.
//
// Login state: the PHP session (cookie) holds the user, the server name, the database, the
// budget and the password, encrypted with a key that lives only in a second cookie. A qry
// without that state is answered "timeout": nothing ran, and the driver sends reconnect and
// repeats the statement. A database connection that drops while the statement runs is an error
// text that says the statement may or may not have completed; it is never "timeout", so the
// statement is not repeated. Each request opens its own database connection.
//
// server= must name an entry of the settings' hosts. db= of connect selects the session's
// database; db= of qry selects a database for that statement only.
//
// Character set: utf=1 on connect, reconnect or qry makes the session use utf8mb4 from then on;
// otherwise database connections use the settings' character set.

declare(strict_types=1);

require __DIR__ . '/json.php';

const ZV_VERSION = '1.0';
const ZV_SESSION_COOKIE = 'ZELVARINSESSION';
const ZV_KEY_COOKIE = 'ZELVARINKEY';
// Errors that mean the database connection is gone.
const ZV_GONE_ERRORS = [1927, 2006, 2013, 2055, 4031];
// Opens the error text of a database connection lost while a statement ran.
const ZV_LOST_TEXT = 'The connection to the database was lost while the statement ran; '
    . 'it may or may not have completed: ';
// Budget check slack: the bytes that close a limited reply.
const ZV_LIMITED_TAIL = ',{"LIMITED":1}';

final class ZvTimeout extends Exception {}
final class ZvRefused extends Exception {}

ini_set('display_errors', '0');
ini_set('log_errors', '1');
error_reporting(E_ALL);
mysqli_report(MYSQLI_REPORT_ERROR | MYSQLI_REPORT_STRICT);

function zv_reply(string $body, string $type): never
{
    header('Content-Type: ' . $type);
    header('Cache-Control: no-store');
    header('X-Content-Type-Options: nosniff');
    echo $body;
    exit;
}

// Error texts never hold the word "timeout", which would make the driver reconnect and resend.
function zv_reply_error(string $text): never
{
    zv_reply(str_replace('timeout', 'time-out', $text), 'text/plain');
}

function zv_db_error(mysqli_sql_exception $e): string
{
    return sprintf('Error %d (%s): %s', $e->getCode(), $e->getSqlState(), $e->getMessage());
}

function zv_param(string $name): string
{
    $v = $_POST[$name] ?? $_GET[$name] ?? '';
    return is_string($v) ? $v : '';
}

function zv_settings(): array
{
    static $settings = null;
    if ($settings !== null) {
        return $settings;
    }
    $file = getenv('ZELVARIN_SCRIPT_SETTINGS');
    if ($file === false || $file === '') {
        $file = __DIR__ . '/settings.php';
    }
    $s = is_readable($file) ? include $file : null;
    if (!is_array($s) || !isset($s['hosts']) || !is_array($s['hosts'])) {
        throw new ZvRefused('Server settings cannot be read');
    }
    $charset = (string) ($s['charset'] ?? 'latin1');
    if (!preg_match('/^[A-Za-z0-9_]+$/', $charset)) {
        throw new ZvRefused('Server settings name an invalid character set');
    }
    $settings = [
        'hosts' => $s['hosts'],
        'default' => (string) ($s['default'] ?? array_key_first($s['hosts'])),
        'readonly' => !empty($s['readonly']),
        'charset' => $charset,
    ];
    return $settings;
}

// [host, port or null] of a server name the client sent.
function zv_resolve_server(string $name): array
{
    $s = zv_settings();
    if ($name === '') {
        $name = $s['default'];
    }
    if (!array_key_exists($name, $s['hosts'])) {
        throw new ZvRefused("Login failed: unknown database server '$name'");
    }
    $target = (string) $s['hosts'][$name];
    if (preg_match('/^\[([^\]]+)\](?::(\d+))?$/', $target, $m)) {
        return [$m[1], isset($m[2]) ? (int) $m[2] : null];
    }
    if (preg_match('/^([^:]+):(\d+)$/', $target, $m)) {
        return [$m[1], (int) $m[2]];
    }
    return [$target, null];
}

function zv_charset(bool $utf): string
{
    return $utf ? 'utf8mb4' : zv_settings()['charset'];
}

function zv_quote_ident(string $name): string
{
    return '`' . str_replace('`', '``', $name) . '`';
}

function zv_open(string $server, string $user, string $pwd, bool $utf): mysqli
{
    [$host, $port] = zv_resolve_server($server);
    $m = mysqli_init();
    $m->options(MYSQLI_OPT_CONNECT_TIMEOUT, 10);
    $m->real_connect($host, $user, $pwd, null, $port);
    $m->set_charset(zv_charset($utf));
    if (zv_settings()['readonly']) {
        $m->query('SET SESSION TRANSACTION READ ONLY');
    }
    return $m;
}

function zv_session_start(): void
{
    ini_set('session.use_strict_mode', '1');
    ini_set('session.use_only_cookies', '1');
    ini_set('session.use_trans_sid', '0');
    ini_set('session.cookie_httponly', '1');
    ini_set('session.cookie_samesite', 'Strict');
    session_name(ZV_SESSION_COOKIE);
    session_start();
}

// Login state of this request's session, or null when it is gone.
function zv_session_login(): ?array
{
    if (!isset($_COOKIE[ZV_SESSION_COOKIE])) {
        return null;
    }
    zv_session_start();
    $login = $_SESSION['login'] ?? null;
    $key = $_COOKIE[ZV_KEY_COOKIE] ?? '';
    if (!is_array($login)) {
        // Unknown or expired session: drop the empty one that session_start made.
        session_destroy();
        header_remove('Set-Cookie');
        return null;
    }
    if (!is_string($key) || !preg_match('/^[0-9a-f]{64}$/', $key)) {
        session_write_close();
        return null;
    }
    $pwd = sodium_crypto_secretbox_open(hex2bin($login['pwd']), hex2bin($login['nonce']), hex2bin($key));
    if ($pwd === false) {
        session_write_close();
        return null;
    }
    if (zv_param('utf') === '1' && !$login['utf']) {
        $login['utf'] = true;
        $_SESSION['login'] = $login;
    }
    session_write_close();
    $login['pwd'] = $pwd;
    return $login;
}

function zv_session_store(string $user, string $pwd, string $server, string $db, int $maxmem, bool $utf): void
{
    $key = random_bytes(SODIUM_CRYPTO_SECRETBOX_KEYBYTES);
    $nonce = random_bytes(SODIUM_CRYPTO_SECRETBOX_NONCEBYTES);
    session_regenerate_id(true);
    $_SESSION['login'] = [
        'user' => $user,
        'server' => $server,
        'db' => $db,
        'maxmem' => $maxmem,
        'utf' => $utf,
        'nonce' => bin2hex($nonce),
        'pwd' => bin2hex(sodium_crypto_secretbox($pwd, $nonce, $key)),
    ];
    session_write_close();
    setcookie(ZV_KEY_COOKIE, bin2hex($key), ['path' => '/', 'httponly' => true, 'samesite' => 'Strict']);
    sodium_memzero($key);
}

// The scalar members that open the connect and reconnect replies.
function zv_reply_head(mysqli $m): string
{
    return '"VERSION":' . zv_json_string(ZV_VERSION)
        . ',"FILENAME":' . zv_json_string(basename(__FILE__))
        . ',"DBTYPE":"MySQL"'
        . ',"READONLY":' . (zv_settings()['readonly'] ? '1' : '0')
        . ',"CHARSET":' . zv_json_string($m->character_set_name());
}

function zv_objects(mysqli $m, string $sql): string
{
    $r = $m->query($sql);
    $parts = [];
    while (($row = $r->fetch_assoc()) !== null) {
        $parts[] = zv_json_object($row);
    }
    $r->free();
    return '[' . implode(',', $parts) . ']';
}

// Same as zv_objects, but a statement the server refuses (a broken view, a privilege
// revoked meanwhile) gives an empty list instead of failing the whole catalog.
function zv_objects_or_empty(mysqli $m, string $sql): string
{
    try {
        return zv_objects($m, $sql);
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            throw $e;
        }
        return '[]';
    }
}

function zv_catalog(mysqli $m): string
{
    $vars = [];
    $r = $m->query('SHOW VARIABLES');
    while (($row = $r->fetch_row()) !== null) {
        $vars[] = '{"VARIABLE_NAME":' . zv_json_value($row[0]) . ',"VALUE":' . zv_json_value($row[1]) . '}';
    }
    $r->free();

    $dbs = [];
    $r = $m->query('SHOW DATABASES');
    $names = [];
    while (($row = $r->fetch_row()) !== null) {
        $names[] = $row[0];
    }
    $r->free();
    foreach ($names as $dbname) {
        $qdb = zv_quote_ident($dbname);
        $tables = [];
        try {
            $r = $m->query("SHOW TABLE STATUS FROM $qdb");
            $status = [];
            while (($row = $r->fetch_assoc()) !== null) {
                $status[] = $row;
            }
            $r->free();
        } catch (mysqli_sql_exception $e) {
            if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
                throw $e;
            }
            $status = [];
        }
        foreach ($status as $row) {
            $qt = $qdb . '.' . zv_quote_ident((string) $row['Name']);
            $obj = zv_json_object($row);
            $tables[] = substr($obj, 0, -1)
                . ',"COLUMNS":' . zv_objects_or_empty($m, "SHOW FULL COLUMNS FROM $qt")
                . ',"INDEX":' . zv_objects_or_empty($m, "SHOW INDEX FROM $qt") . '}';
        }
        $dbs[] = '{"DATABASE":' . zv_json_string($dbname) . ',"TABLES":[' . implode(',', $tables) . ']}';
    }
    return '{' . zv_reply_head($m)
        . ',"VARIABLES":[' . implode(',', $vars) . ']'
        . ',"DATABASES":[' . implode(',', $dbs) . ']}';
}

// Numeric type code of a result column, as the driver's type catalogue knows them:
// the protocol's code, +500 for unsigned integers and for text kinds of the blob types,
// 600 binary and 601 varbinary.
function zv_type_code(object $f, int $mbmax): int
{
    $t = (int) $f->type;
    $binary = ((int) $f->charsetnr === 63);
    $flags = (int) $f->flags;
    switch ($t) {
        case 0: $t = 246; break;        // old decimal
        case 14: $t = 10; break;        // newdate
        case 15: $t = 253; break;       // varchar
        case 17: $t = 7; break;         // timestamp2
        case 18: $t = 12; break;        // datetime2
        case 19: $t = 11; break;        // time2
        case 6: $t = 253; break;        // a column of NULLs
        case 245: $t = 252; $binary = false; break;  // json
        case 255: $t = 251; $binary = true; break;   // geometry
    }
    if ($t === 254 || $t === 253) {
        if ($flags & MYSQLI_ENUM_FLAG) {
            return 247;
        }
        if ($flags & MYSQLI_SET_FLAG) {
            return 248;
        }
        if ($binary) {
            return $t === 254 ? 600 : 601;
        }
        return $t;
    }
    if ($t >= 249 && $t <= 252) {
        // The server reports every blob and text column as 252; its length tells the kind.
        $len = (int) $f->length;
        if (!$binary && $mbmax > 1) {
            $len = intdiv($len, $mbmax);
        }
        if ($t === 252) {
            $t = $len <= 255 ? 249 : ($len <= 65535 ? 252 : ($len <= 16777215 ? 250 : 251));
        }
        return $binary ? $t : $t + 500;
    }
    if (in_array($t, [1, 2, 3, 8, 9], true) && ($flags & MYSQLI_UNSIGNED_FLAG)) {
        return $t + 500;
    }
    return $t;
}

function zv_result_reply(mysqli $m, mysqli_result $r, int $maxmem): string
{
    $mbmax = max(1, (int) $m->get_charset()->max_length);
    $desc = [];
    $keys = [];
    foreach ($r->fetch_fields() as $i => $f) {
        $flags = (int) $f->flags;
        $length = (int) $f->length;
        if ((int) $f->charsetnr !== 63) {
            $length = intdiv($length, $mbmax);
        }
        $flag = static fn (int $bit): string => ($flags & $bit) ? '1' : '0';
        $desc[] = '{"name":' . zv_json_string((string) $f->name)
            . ',"table":' . zv_json_string((string) $f->table)
            . ',"def":' . zv_json_string((string) ($f->def ?? ''))
            . ',"type":' . zv_type_code($f, $mbmax)
            . ',"max_length":' . $length
            . ',"not_null":' . $flag(MYSQLI_NOT_NULL_FLAG)
            . ',"primary_key":' . $flag(MYSQLI_PRI_KEY_FLAG)
            . ',"multiple_key":' . $flag(MYSQLI_MULTIPLE_KEY_FLAG)
            . ',"unique_key":' . $flag(MYSQLI_UNIQUE_KEY_FLAG)
            . ',"numeric":' . $flag(MYSQLI_NUM_FLAG)
            . ',"blob":' . $flag(MYSQLI_BLOB_FLAG)
            . ',"unsigned":' . $flag(MYSQLI_UNSIGNED_FLAG)
            . ',"zerofill":' . $flag(MYSQLI_ZEROFILL_FLAG) . '}';
        // Row members are keyed by position: a column named LIMITED must not look like the marker.
        $keys[] = '"' . $i . '":';
    }
    $parts = ['{"RESULTSET":[[' . implode(',', $desc) . ']'];
    $size = strlen($parts[0]) + strlen(ZV_LIMITED_TAIL) + 2;
    $rows = 0;
    while (($row = $r->fetch_row()) !== null) {
        $cells = [];
        foreach ($row as $i => $v) {
            $cells[] = $keys[$i] . ($v === null ? 'null' : zv_json_string($v));
        }
        $text = ',{' . implode(',', $cells) . '}';
        // Stop before the row that passes the budget; a first row always goes, so that
        // every continuation makes progress.
        if ($maxmem > 0 && $rows > 0 && $size + strlen($text) > $maxmem) {
            $parts[] = ZV_LIMITED_TAIL;
            break;
        }
        $parts[] = $text;
        $size += strlen($text);
        $rows++;
    }
    $parts[] = ']}';
    return implode('', $parts);
}

// The driver appends " LIMIT n,18446744073709551615" to fetch the rest of a limited result;
// a statement that ended with a semicolon gets the suffix before it.
function zv_continuation_text(string $sql): string
{
    if (str_ends_with($sql, ',18446744073709551615')
        && preg_match('/^(.*?)[\s;]*;[\s;]*( LIMIT \d+,18446744073709551615)$/s', $sql, $m)) {
        return $m[1] . $m[2];
    }
    return $sql;
}

function zv_cmd_login(bool $again): never
{
    $user = zv_param('user');
    $pwd = zv_param('pwd');
    $server = zv_param('server');
    $db = zv_param('db');
    $maxmem = (int) zv_param('maxmem');
    $utf = zv_param('utf') === '1';
    if ($again) {
        // A session that used utf8mb4 keeps it, also when this reconnect does not ask for it.
        $old = zv_session_login();
        if ($old !== null) {
            $utf = $utf || $old['utf'];
        }
    }
    if ($user === '') {
        throw new ZvRefused('Login failed: no user given');
    }
    try {
        $m = zv_open($server, $user, $pwd, $utf);
        if ($db !== '') {
            $m->select_db($db);
        }
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Login failed: ' . zv_db_error($e));
    }
    try {
        $body = $again ? '{' . zv_reply_head($m) . '}' : zv_catalog($m);
        $m->close();
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Reading the catalog failed: ' . zv_db_error($e));
    }
    zv_session_start();
    zv_session_store($user, $pwd, $server, $db, $maxmem, $utf);
    zv_reply($body, 'application/json');
}

function zv_cmd_qry(): never
{
    $login = zv_session_login();
    if ($login === null) {
        throw new ZvTimeout();
    }
    $sql = zv_continuation_text(zv_param('qry'));
    if (trim($sql) === '') {
        throw new ZvRefused('Empty statement');
    }
    $db = zv_param('db');
    if ($db === '') {
        $db = $login['db'];
    }
    try {
        $m = zv_open($login['server'], $login['user'], $login['pwd'], $login['utf']);
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    try {
        if ($db !== '') {
            $m->select_db($db);
        }
    } catch (mysqli_sql_exception $e) {
        throw new ZvRefused('Database connection failed: ' . zv_db_error($e));
    }
    try {
        $r = $m->query($sql, MYSQLI_USE_RESULT);
        if ($r instanceof mysqli_result) {
            $body = zv_result_reply($m, $r, (int) $login['maxmem']);
        } else {
            $body = '{"AFFECTED":' . (int) $m->affected_rows . '}';
        }
        $m->close();
    } catch (mysqli_sql_exception $e) {
        if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
            // The statement may have run in part or whole: never answer "timeout" here.
            throw new ZvRefused(ZV_LOST_TEXT . zv_db_error($e));
        }
        throw new ZvRefused(zv_db_error($e));
    }
    zv_reply($body, 'application/json');
}

try {
    switch (zv_param('cmd')) {
        case 'connect':
            zv_cmd_login(false);
        case 'reconnect':
            zv_cmd_login(true);
        case 'qry':
            zv_cmd_qry();
        case '':
            throw new ZvRefused('No command given');
        default:
            throw new ZvRefused('Unknown command');
    }
} catch (ZvTimeout $e) {
    zv_reply('timeout', 'text/plain');
} catch (ZvRefused $e) {
    zv_reply_error($e->getMessage());
} catch (mysqli_sql_exception $e) {
    if (in_array($e->getCode(), ZV_GONE_ERRORS, true)) {
        zv_reply_error(ZV_LOST_TEXT . zv_db_error($e));
    }
    zv_reply_error(zv_db_error($e));
} catch (Throwable $e) {
    error_log('gateway: ' . get_class($e) . ': ' . $e->getMessage());
    zv_reply_error('Internal error of the server script');
}
