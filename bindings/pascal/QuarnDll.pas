{
  QuarnDll: drive a card printer/encoder on a serial (COM) port.

  The 37 exports of the library, for Delphi and Free Pascal (compile Free
  Pascal in Delphi mode: fpc -Mdelphi). On Windows the exports use stdcall
  (32-bit QuarnDll.dll; the 64-bit one has the platform's one convention),
  elsewhere the C convention of libQuarnDll.so. The process's bitness must
  match the library's.

  Results: 0 for a successful command, the number of data bytes for a
  query, otherwise a result code of $9000 or more (QUARN_*); ResultName and
  ResultMessage describe one. Status and reply data are written only on
  success; Status may be nil, as in C, when the status byte is not wanted.
  Reply buffers hold QUARN_REPLY_SIZE bytes.

  TQuarnDevice opens the port in its constructor, has a method for each of
  the 31 device commands, raises EQuarnError for a result code and takes
  text as ASCII.
}
unit QuarnDll;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}

interface

uses
  SysUtils;

const
{$IFDEF MSWINDOWS}
  QuarnLibrary = 'QuarnDll.dll';
{$ELSE}
  QuarnLibrary = 'libQuarnDll.so';
{$ENDIF}

  { Bytes a SendCommand reply or a query's data may take. }
  QUARN_REPLY_SIZE = 510;
  { Bytes of one line of SettingExternalImage. }
  QUARN_EXTERNAL_IMAGE_LINE = 80;
  QUARN_FIRST_RESULT_CODE = $9000;

  { Result codes. }
  QUARN_LINK_DONE = $9000;
  QUARN_LINK_ERR_PORT = $9080;
  QUARN_LINK_ERR_TIMEOUT = $9081;
  QUARN_LINK_ERR_RETRY = $9082;
  QUARN_LINK_ERR_DLE = $9083;
  QUARN_CMD_ERR_REPLY = $9084;
  QUARN_CMD_ERR_DIRECTION = $9085;
  QUARN_CMD_ERR_X = $9086;
  QUARN_CMD_ERR_Y = $9087;
  QUARN_CMD_ERR_IMAGE_NO = $9088;
  QUARN_CMD_ERR_PARAM1 = $9089;
  QUARN_CMD_ERR_PARAM2 = $908A;
  QUARN_CMD_ERR_PARAM3 = $908B;
  QUARN_CMD_ERR_CHAR_KIND = $908C;
  QUARN_CMD_ERR_CHAR_CODE = $908D;
  QUARN_CMD_ERR_TRACK = $908E;
  QUARN_CMD_ERR_LED_PATTERN = $908F;
  QUARN_CMD_ERR_LENGTH = $9090;

function OpenCom(PortNumber: Integer; ByteSize: Integer; StopBits: Integer; Parity: Integer; BaudRate: Cardinal): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CloseCom(PortNumber: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function XorCheck(Data: PByte; Length: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SendCommand(Frame: PByte; FrameLength: Integer; Timeout: Integer; Reply: PByte): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ReSet(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ClrPrtExpBuf(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ClrBuf(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ErasePrintDischarge310(Flag1: Integer; Flag2: Integer; Flag3: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ErasePrintDischarge300(Flag: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function PrintDischarge(Flag: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function EraseDischarge(Flag: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function DischargeCard(Flag: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CardFrontSide(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CardRearSide(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CancelInsertion(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CancelRemoval(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function LEDBuzzerControl(LedPattern: PAnsiChar; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function ClrBtnEnableOrDisable(Flag: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function Cleaning(Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function CommunicationSetting(Setting1: Integer; Setting2: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function VariousSetting(Setting1: Integer; Setting2: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function Read(CommandCode: Integer; ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function RequestStatus(ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function RequestROMStatus(ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function RequestTransportCount(ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function RequestPrintCount(ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingTrackBuf(CommandCode: Integer; TrackData: PByte; DataLength: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function WriteTrack(CommandCode: Integer; TrackSelection: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingPrintChar(Direction: Integer; X: Integer; Y: Integer; Text: PAnsiChar; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingInterImage(Direction: Integer; X: Integer; Y: Integer; ImageNumber: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingTwoByteExtnChar(CharKind: Integer; CharCode: Integer; Pattern: PByte; PatternLength: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingSingleByteExtnChar(CharKind: Integer; CharCode: Integer; Pattern: PByte; PatternLength: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingBarData(FirstPart: PByte; FirstLength: Integer; SecondPart: PByte; SecondLength: Integer; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingExternalImage(FirstNumber: Integer; SecondNumber: Integer; LineData: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function SettingExternalImageExpand(X: Integer; Y: Integer; Option: Integer; DataLength: Integer; Data: PByte; Status: PInteger; Timeout: Integer): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function BCDToString(Data: PByte; Length: Integer; Output: PAnsiChar): Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;
function PImg: Integer; {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF} external QuarnLibrary;

{ True for a library result code, False for a data count or the 0 of success. }
function IsResultCode(Value: Integer): Boolean;
{ 'LINK_ERR_TIMEOUT' for $9081; the value in hexadecimal for an unknown one. }
function ResultName(Code: Integer): string;
function ResultMessage(Code: Integer): string;

type
  { A call ended with a result code; Code holds it. }
  EQuarnError = class(Exception)
  private
    FCode: Integer;
  public
    constructor CreateCode(ACode: Integer; const Detail: string = '');
    property Code: Integer read FCode;
  end;

  { One device on COM<Port>, opened by Create and closed by Destroy. Commands
    return the device's status byte (-128 to 127); a result code raises
    EQuarnError. The library holds one port per process. }
  TQueryCall = function(ReplyData: PByte; Status: PInteger; Timeout: Integer): Integer;
    {$IFDEF MSWINDOWS}stdcall;{$ELSE}cdecl;{$ENDIF}

  TQuarnDevice = class
  private
    FPort: Integer;
    FTimeout: Integer;
    FOpen: Boolean;
    function Check(Value: Integer): Integer;
    function Query(Call: TQueryCall; out Data: TBytes): Integer;
    class function Bytes(const Data: TBytes): PByte;
    class function Ascii(const Text: AnsiString; const What: string): AnsiString;
  public
    constructor Create(APort: Integer; ATimeout: Integer = 5000; ABaudRate: Cardinal = 9600);
    destructor Destroy; override;
    { Commands: each returns the device's status byte. }
    function ReSet: Integer;
    function ClrPrtExpBuf: Integer;
    function ClrBuf: Integer;
    function ErasePrintDischarge310(Flag1, Flag2, Flag3: Integer): Integer;
    function ErasePrintDischarge300(Flag: Integer): Integer;
    function PrintDischarge(Flag: Integer): Integer;
    function EraseDischarge(Flag: Integer): Integer;
    function DischargeCard(Flag: Integer): Integer;
    function CardFrontSide: Integer;
    function CardRearSide: Integer;
    function CancelInsertion: Integer;
    function CancelRemoval: Integer;
    function LEDBuzzerControl(const Pattern: AnsiString): Integer;
    function ClrBtnEnableOrDisable(Flag: Integer): Integer;
    function Cleaning: Integer;
    function CommunicationSetting(Setting1, Setting2: Integer): Integer;
    function VariousSetting(Setting1, Setting2: Integer): Integer;
    function SettingTrackBuf(CommandCode: Integer; const TrackData: TBytes): Integer;
    function WriteTrack(CommandCode, TrackSelection: Integer): Integer;
    function SettingPrintChar(Direction, X, Y: Integer; const Text: AnsiString): Integer;
    function SettingInterImage(Direction, X, Y, ImageNumber: Integer): Integer;
    function SettingTwoByteExtnChar(CharKind, CharCode: Integer; const Pattern: TBytes): Integer;
    function SettingSingleByteExtnChar(CharKind, CharCode: Integer; const Pattern: TBytes): Integer;
    function SettingBarData(const FirstPart, SecondPart: TBytes): Integer;
    { LineData holds exactly QUARN_EXTERNAL_IMAGE_LINE bytes. }
    function SettingExternalImage(FirstNumber, SecondNumber: Integer; const LineData: TBytes): Integer;
    function SettingExternalImageExpand(X, Y, Option: Integer; const Data: TBytes): Integer;
    { Queries: each returns the status byte; Data receives the reply data. }
    function Read(CommandCode: Integer; out Data: TBytes): Integer;
    function RequestStatus(out Data: TBytes): Integer;
    function RequestROMStatus(out Data: TBytes): Integer;
    function RequestTransportCount(out Data: TBytes): Integer;
    function RequestPrintCount(out Data: TBytes): Integer;
    property Port: Integer read FPort;
    property Timeout: Integer read FTimeout write FTimeout;
  end;

implementation

function IsResultCode(Value: Integer): Boolean;
begin
  Result := Value >= QUARN_FIRST_RESULT_CODE;
end;

type
  TResultCodeInfo = record
    Code: Integer;
    Name: string;
    Message: string;
  end;

const
  ResultCodes: array[0..17] of TResultCodeInfo = (
    (Code: QUARN_LINK_DONE; Name: 'LINK_DONE'; Message: 'the device acknowledged the frame and its reply carried no data'),
    (Code: QUARN_LINK_ERR_PORT; Name: 'LINK_ERR_PORT'; Message: 'the port is not open or usable, or a write to it failed'),
    (Code: QUARN_LINK_ERR_TIMEOUT; Name: 'LINK_ERR_TIMEOUT'; Message: 'no answer from the device within the timeout'),
    (Code: QUARN_LINK_ERR_RETRY; Name: 'LINK_ERR_RETRY'; Message: 'the device refused the frame five times, or five replies in a row were corrupt'),
    (Code: QUARN_LINK_ERR_DLE; Name: 'LINK_ERR_DLE'; Message: 'the device answered DLE and ended the exchange'),
    (Code: QUARN_CMD_ERR_REPLY; Name: 'CMD_ERR_REPLY'; Message: 'the reply is shorter than 2 bytes or does not echo the command code'),
    (Code: QUARN_CMD_ERR_DIRECTION; Name: 'CMD_ERR_DIRECTION'; Message: 'the print direction is outside 0 to 3'),
    (Code: QUARN_CMD_ERR_X; Name: 'CMD_ERR_X'; Message: 'the first coordinate is out of range'),
    (Code: QUARN_CMD_ERR_Y; Name: 'CMD_ERR_Y'; Message: 'the second coordinate is out of range'),
    (Code: QUARN_CMD_ERR_IMAGE_NO; Name: 'CMD_ERR_IMAGE_NO'; Message: 'the stored-image number is outside 0 to 1999'),
    (Code: QUARN_CMD_ERR_PARAM1; Name: 'CMD_ERR_PARAM1'; Message: 'the first flag is not 0 or 1'),
    (Code: QUARN_CMD_ERR_PARAM2; Name: 'CMD_ERR_PARAM2'; Message: 'the second flag is not 0 or 1'),
    (Code: QUARN_CMD_ERR_PARAM3; Name: 'CMD_ERR_PARAM3'; Message: 'the third flag is not 0 or 1'),
    (Code: QUARN_CMD_ERR_CHAR_KIND; Name: 'CMD_ERR_CHAR_KIND'; Message: 'the external-character kind is not 0 or 1'),
    (Code: QUARN_CMD_ERR_CHAR_CODE; Name: 'CMD_ERR_CHAR_CODE'; Message: 'the external-character code is outside 0 to 15'),
    (Code: QUARN_CMD_ERR_TRACK; Name: 'CMD_ERR_TRACK'; Message: 'the track selection is outside 1 to 7'),
    (Code: QUARN_CMD_ERR_LED_PATTERN; Name: 'CMD_ERR_LED_PATTERN'; Message: 'the LED/buzzer pattern is not exactly 3 characters'),
    (Code: QUARN_CMD_ERR_LENGTH; Name: 'CMD_ERR_LENGTH'; Message: 'a length argument is negative or exceeds what one frame can carry'));

function FindResultCode(Code: Integer): Integer;
var
  I: Integer;
begin
  for I := Low(ResultCodes) to High(ResultCodes) do
    if ResultCodes[I].Code = Code then
      Exit(I);
  Result := -1;
end;

function ResultName(Code: Integer): string;
var
  I: Integer;
begin
  I := FindResultCode(Code);
  if I < 0 then
    Result := '$' + IntToHex(Code, 4)
  else
    Result := ResultCodes[I].Name;
end;

function ResultMessage(Code: Integer): string;
var
  I: Integer;
begin
  I := FindResultCode(Code);
  if I < 0 then
    Result := 'unknown result code'
  else
    Result := ResultCodes[I].Message;
end;

constructor EQuarnError.CreateCode(ACode: Integer; const Detail: string);
var
  Text: string;
begin
  Text := Detail;
  if Text = '' then
    Text := ResultMessage(ACode);
  inherited Create(ResultName(ACode) + ' ($' + IntToHex(ACode, 4) + '): ' + Text);
  FCode := ACode;
end;

var
  { The device that holds the library's one port, if any. }
  Holder: TQuarnDevice = nil;

constructor TQuarnDevice.Create(APort: Integer; ATimeout: Integer; ABaudRate: Cardinal);
begin
  inherited Create;
  FPort := APort;
  FTimeout := ATimeout;
  if Holder <> nil then
    raise EQuarnError.CreateCode(QUARN_LINK_ERR_PORT, Format('cannot open COM%d: COM%d is still open, and the ' +
      'library holds one port per process; free that TQuarnDevice first', [APort, Holder.Port]));
  if OpenCom(APort, 8, 0, 2, ABaudRate) <> 0 then
    raise EQuarnError.CreateCode(QUARN_LINK_ERR_PORT, Format('cannot open COM%d (OpenCom returned -1): the port ' +
      'does not exist, another program holds it, or it refuses the settings', [APort]));
  FOpen := True;
  Holder := Self;
end;

destructor TQuarnDevice.Destroy;
begin
  if FOpen then
  begin
    CloseCom(FPort);
    Holder := nil;
  end;
  inherited Destroy;
end;

function TQuarnDevice.Check(Value: Integer): Integer;
begin
  if IsResultCode(Value) then
    raise EQuarnError.CreateCode(Value);
  Result := Value;
end;

class function TQuarnDevice.Ascii(const Text: AnsiString; const What: string): AnsiString;
var
  I: Integer;
begin
  for I := 1 to Length(Text) do
    if (Ord(Text[I]) > $7F) or (Text[I] = #0) then
      raise EArgumentException.CreateFmt('%s must be ASCII without NUL: byte $%s at index %d is not',
        [What, IntToHex(Ord(Text[I]), 2), I - 1]);
  Result := Text;
end;

function TQuarnDevice.ReSet: Integer;
begin
  Check(QuarnDll.ReSet(@Result, FTimeout));
end;

function TQuarnDevice.CardFrontSide: Integer;
begin
  Check(QuarnDll.CardFrontSide(@Result, FTimeout));
end;

function TQuarnDevice.CardRearSide: Integer;
begin
  Check(QuarnDll.CardRearSide(@Result, FTimeout));
end;

function TQuarnDevice.DischargeCard(Flag: Integer): Integer;
begin
  Check(QuarnDll.DischargeCard(Flag, @Result, FTimeout));
end;

function TQuarnDevice.ErasePrintDischarge310(Flag1, Flag2, Flag3: Integer): Integer;
begin
  Check(QuarnDll.ErasePrintDischarge310(Flag1, Flag2, Flag3, @Result, FTimeout));
end;

function TQuarnDevice.SettingPrintChar(Direction, X, Y: Integer; const Text: AnsiString): Integer;
begin
  Check(QuarnDll.SettingPrintChar(Direction, X, Y, PAnsiChar(Ascii(Text, 'Text')), @Result, FTimeout));
end;

function TQuarnDevice.LEDBuzzerControl(const Pattern: AnsiString): Integer;
begin
  Check(QuarnDll.LEDBuzzerControl(PAnsiChar(Ascii(Pattern, 'Pattern')), @Result, FTimeout));
end;

function TQuarnDevice.Query(Call: TQueryCall; out Data: TBytes): Integer;
var
  Count: Integer;
begin
  SetLength(Data, QUARN_REPLY_SIZE);
  Count := Check(Call(PByte(Data), @Result, FTimeout));
  SetLength(Data, Count);
end;

function TQuarnDevice.RequestStatus(out Data: TBytes): Integer;
begin
  Result := Query(QuarnDll.RequestStatus, Data);
end;

function TQuarnDevice.RequestPrintCount(out Data: TBytes): Integer;
begin
  Result := Query(QuarnDll.RequestPrintCount, Data);
end;

function TQuarnDevice.ClrPrtExpBuf: Integer;
begin
  Check(QuarnDll.ClrPrtExpBuf(@Result, FTimeout));
end;

function TQuarnDevice.ClrBuf: Integer;
begin
  Check(QuarnDll.ClrBuf(@Result, FTimeout));
end;

function TQuarnDevice.ErasePrintDischarge300(Flag: Integer): Integer;
begin
  Check(QuarnDll.ErasePrintDischarge300(Flag, @Result, FTimeout));
end;

function TQuarnDevice.PrintDischarge(Flag: Integer): Integer;
begin
  Check(QuarnDll.PrintDischarge(Flag, @Result, FTimeout));
end;

function TQuarnDevice.EraseDischarge(Flag: Integer): Integer;
begin
  Check(QuarnDll.EraseDischarge(Flag, @Result, FTimeout));
end;

function TQuarnDevice.CancelInsertion: Integer;
begin
  Check(QuarnDll.CancelInsertion(@Result, FTimeout));
end;

function TQuarnDevice.CancelRemoval: Integer;
begin
  Check(QuarnDll.CancelRemoval(@Result, FTimeout));
end;

function TQuarnDevice.ClrBtnEnableOrDisable(Flag: Integer): Integer;
begin
  Check(QuarnDll.ClrBtnEnableOrDisable(Flag, @Result, FTimeout));
end;

function TQuarnDevice.Cleaning: Integer;
begin
  Check(QuarnDll.Cleaning(@Result, FTimeout));
end;

function TQuarnDevice.CommunicationSetting(Setting1, Setting2: Integer): Integer;
begin
  Check(QuarnDll.CommunicationSetting(Setting1, Setting2, @Result, FTimeout));
end;

function TQuarnDevice.VariousSetting(Setting1, Setting2: Integer): Integer;
begin
  Check(QuarnDll.VariousSetting(Setting1, Setting2, @Result, FTimeout));
end;

{ The first byte of Data, or nil for none, which the library takes with a length of 0. }
class function TQuarnDevice.Bytes(const Data: TBytes): PByte;
begin
  if Length(Data) = 0 then
    Result := nil
  else
    Result := @Data[0];
end;

function TQuarnDevice.SettingTrackBuf(CommandCode: Integer; const TrackData: TBytes): Integer;
begin
  Check(QuarnDll.SettingTrackBuf(CommandCode, Bytes(TrackData), Length(TrackData), @Result, FTimeout));
end;

function TQuarnDevice.WriteTrack(CommandCode, TrackSelection: Integer): Integer;
begin
  Check(QuarnDll.WriteTrack(CommandCode, TrackSelection, @Result, FTimeout));
end;

function TQuarnDevice.SettingInterImage(Direction, X, Y, ImageNumber: Integer): Integer;
begin
  Check(QuarnDll.SettingInterImage(Direction, X, Y, ImageNumber, @Result, FTimeout));
end;

function TQuarnDevice.SettingTwoByteExtnChar(CharKind, CharCode: Integer; const Pattern: TBytes): Integer;
begin
  Check(QuarnDll.SettingTwoByteExtnChar(CharKind, CharCode, Bytes(Pattern), Length(Pattern), @Result, FTimeout));
end;

function TQuarnDevice.SettingSingleByteExtnChar(CharKind, CharCode: Integer; const Pattern: TBytes): Integer;
begin
  Check(QuarnDll.SettingSingleByteExtnChar(CharKind, CharCode, Bytes(Pattern), Length(Pattern), @Result, FTimeout));
end;

function TQuarnDevice.SettingBarData(const FirstPart, SecondPart: TBytes): Integer;
begin
  Check(QuarnDll.SettingBarData(Bytes(FirstPart), Length(FirstPart), Bytes(SecondPart), Length(SecondPart), @Result,
    FTimeout));
end;

function TQuarnDevice.SettingExternalImage(FirstNumber, SecondNumber: Integer; const LineData: TBytes): Integer;
begin
  { The library reads exactly one line from LineData, whatever its length. }
  if Length(LineData) <> QUARN_EXTERNAL_IMAGE_LINE then
    raise EArgumentException.CreateFmt('LineData must hold %d bytes, not %d', [QUARN_EXTERNAL_IMAGE_LINE,
      Length(LineData)]);
  Check(QuarnDll.SettingExternalImage(FirstNumber, SecondNumber, Bytes(LineData), @Result, FTimeout));
end;

function TQuarnDevice.SettingExternalImageExpand(X, Y, Option: Integer; const Data: TBytes): Integer;
begin
  Check(QuarnDll.SettingExternalImageExpand(X, Y, Option, Length(Data), Bytes(Data), @Result, FTimeout));
end;

function TQuarnDevice.Read(CommandCode: Integer; out Data: TBytes): Integer;
var
  Count: Integer;
begin
  SetLength(Data, QUARN_REPLY_SIZE);
  Count := Check(QuarnDll.Read(CommandCode, PByte(Data), @Result, FTimeout));
  SetLength(Data, Count);
end;

function TQuarnDevice.RequestROMStatus(out Data: TBytes): Integer;
begin
  Result := Query(QuarnDll.RequestROMStatus, Data);
end;

function TQuarnDevice.RequestTransportCount(out Data: TBytes): Integer;
begin
  Result := Query(QuarnDll.RequestTransportCount, Data);
end;

end.
